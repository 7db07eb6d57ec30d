#include "backend/backend_request.h"
#include "backend/canned_answers.h"

#include <gtest/gtest.h>

namespace murmaline::backend {
namespace {

TEST(PathMatches, MatchesWholeSegmentsWithWildcards)
{
    // A * stands for one segment, which may be empty, so "/me/macros/" matches and
    // "/me/macros/5/x" does not. A ** at the end covers zero or more segments: "/sync" itself
    // matches, but "/syncs" is a different segment.
    std::tuple<char const*, char const*, bool> const cases[] = {
        { "/profiles", "/profiles", true },
        { "/profiles", "/profiles/default", false },
        { "/profiles/default", "/profiles", false },
        { "/me/macros/*", "/me/macros/5", true },
        { "/me/macros/*", "/me/macros/", true },
        { "/me/macros/*", "/me/macros/5/x", false },
        { "/sync/**", "/sync", true },
        { "/sync/**", "/sync/items/a/b", true },
        { "/sync/**", "/syncs", false },
        { "/*/terms", "/context/terms", true },
    };
    for (auto const& [pattern, path, expected] : cases)
        EXPECT_EQ(path_matches(pattern, path), expected) << pattern << " " << path;
}

TEST(CannedTransport, AnswersTheLatestMatchOrAMinimalSuccess)
{
    CannedAnswers answers;
    answers.add_json(HttpMethod::Get, "/items/*", Json { { "general", true } });
    // The wildcard above matches this path too, so the later entry has to win. The query reaches
    // the function apart from the path and without its question mark.
    answers.add(HttpMethod::Get, "/items/special", [](CannedRequest const& request) {
        return CannedAnswer::json(Json { { "query", request.query } });
    });
    answers.add(HttpMethod::Post, "/echo", [](CannedRequest const& request) {
        return CannedAnswer::json(request.json_body.value_or(Json()), 201);
    });
    auto client = backend_client_new("https://api.example.com/v1", "key", std::make_shared<CannedTransport>(answers));

    EXPECT_EQ(backend_json_request(client, HttpMethod::Get, "/items/3").value(), (Json { { "general", true } }));
    EXPECT_EQ(backend_json_request(client, HttpMethod::Get, "/items/special?since=2").value(), (Json { { "query", "since=2" } }));
    EXPECT_EQ(backend_json_request(client, HttpMethod::Post, "/echo", Json { { "a", 1 } }).value(), (Json { { "a", 1 } }));
    // The method is part of the match, so the GET entry for this path does not apply and the
    // default answer is used. For the GET below, that default needs a JSON body, because an empty
    // success is an error there.
    EXPECT_EQ(backend_json_request(client, HttpMethod::Delete, "/items/3").value(), Json::object());
    EXPECT_EQ(backend_json_request(client, HttpMethod::Get, "/anything/else").value(), Json::object());
}

}
}
