/*
 * Checks the validators for content slugs and asset ids, the building of request URLs, and the
 * mock answers. These are plain functions without shared state, so the tests need no fixture and
 * can run in any order.
 */
#include "services/content_feed.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

TEST(ContentFeed, SlugsAreLowerCaseLettersDigitsAndHyphensTakenAsGiven)
{
    for (auto slug : { "a", "getting-started", "2026-release-notes", "-" })
        EXPECT_TRUE(is_valid_content_slug(slug)) << slug;
    // Input is not trimmed or lower-cased first, so a stray space or capital is refused, as are
    // dots, slashes and bytes outside ASCII.
    for (auto slug : { "", "Getting-started", "notes ", " notes", "a_b", "a/b", "..", "a.b", "caf\xc3\xa9" })
        EXPECT_FALSE(is_valid_content_slug(slug)) << slug;
}

TEST(ContentFeed, AssetIdsAreSixtyFourLowerCaseHexCharacters)
{
    std::string const valid(64, 'a');
    EXPECT_TRUE(is_valid_content_asset_id(valid));
    EXPECT_TRUE(is_valid_content_asset_id("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    // Covers capitals, one character too few or too many, and a last character outside the hex
    // digits at the right length.
    for (std::string id : { std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string(), std::string(63, 'a') + "/" })
        EXPECT_FALSE(is_valid_content_asset_id(id)) << id;
}

TEST(ContentFeed, QueryPairsAreAppendedFormEncodedInOrder)
{
    struct Case {
        char const* base;
        QueryPairs pairs;
        char const* url;
    };
    // A space becomes a plus and reserved characters are percent-encoded. An empty value keeps its
    // key and equals sign. When the base already has a query, the first pair is joined with an
    // ampersand instead of a question mark.
    Case const cases[] = {
        { "https://api.example.com", { { "channel", "stable" }, { "locale", "fr CA" } }, "https://api.example.com/content/feed?channel=stable&locale=fr+CA" },
        { "https://api.example.com", { { "channel", "" }, { "locale", "en" } }, "https://api.example.com/content/feed?channel=&locale=en" },
        { "https://api.example.com", { { "channel", "a&b=c/d" } }, "https://api.example.com/content/feed?channel=a%26b%3Dc%2Fd" },
        { "http://127.0.0.1:8080/v1", { { "channel", "beta" } }, "http://127.0.0.1:8080/v1/content/feed?channel=beta" },
        { "https://api.example.com/?key=1", { { "channel", "beta" } }, "https://api.example.com/?key=1/content/feed&channel=beta" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(content_request_url(c.base, "/content/feed", c.pairs).value(), c.url) << c.base;
}

TEST(ContentFeed, AnAddressThatDoesNotParseGivesTheParsersMessage)
{
    for (auto base : { "", "http://bad host", "not a url" }) {
        auto url = content_request_url(base, "/content/feed", { { "channel", "stable" } });
        ASSERT_FALSE(url) << base;
        // The parser's wording is not pinned, just that there is some.
        EXPECT_FALSE(url.error().empty()) << base;
    }
}

TEST(ContentFeed, MockAnswersEchoTheirArgumentsWithSortedKeys)
{
    EXPECT_EQ(mock_content_feed("beta").dump(), R"({"channel":"beta","count":0,"items":[]})");
    // The slug would fail is_valid_content_slug, which shows that the mock echoes its arguments
    // without validating them.
    EXPECT_EQ(mock_content_item("Not Valid", "stable", "de").dump(),
        R"({"asset_ids":[],"assets":[],"body_markdown":"# Mock help","channel":"stable","expires_at":null,"kind":"help","locale":"de","priority":"info",)"
        R"("publish_at":"2026-01-01T00:00:00Z","revision_id":1,"revision_number":1,"slug":"Not Valid","summary":"","title":"Mock help"})");
}

}
}
