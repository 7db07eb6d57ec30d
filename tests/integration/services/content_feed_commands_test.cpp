/*
 * Drives the content feed, item and asset commands and checks how arguments become request
 * targets, how answers pass through, and which input is refused before a connection is opened. In
 * normal mode the configured client in the shared state sends the request to a local service. In
 * mock mode the answers are made locally, and the last test calls the service functions directly
 * to show that they give mock content as well. Failures come back as a JSON text, except for
 * invalid arguments and mock assets, which give a plain sentence.
 */
#include "backend/backend_client.h"
#include "services/content_feed.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

// A valid id: 64 lowercase hexadecimal digits. The refusal test derives its bad ids from it by
// small changes.
std::string const asset_id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each test starts with a configured client in the state that points at its own local service.
class ContentFeedCommands : public ::testing::Test {
protected:
    ContentFeedCommands()
    {
        state = app.register_state();
        // The key, device and session given here are the values that the header checks expect to
        // find on each request.
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        backend::replace_backend_client(*state, client);
    }

    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

TEST_F(ContentFeedCommands, PassTheServiceAnswersThroughWithQueryAndClientHeaders)
{
    Json const feed { { "channel", "stable" }, { "count", 1 }, { "items", Json::array({ Json { { "slug", "welcome" } } }) } };
    Json const item { { "slug", "getting-started-2" }, { "title", "Getting started" } };
    Json const access { { "expires_at", "2026-12-27T00:00:00Z" }, { "url", "https://cdn.example.com/a" } };
    service.on("GET", "/content/feed", ScriptedAnswer::json(feed));
    service.on("GET", "/content/items/*", ScriptedAnswer::json(item));
    service.on("POST", "/content/assets/*/access", ScriptedAnswer::json(access));

    struct Case {
        char const* command;
        Json args;
        // Refers to the answers declared above, which outlive the table.
        Json const& answer;
        char const* method;
        std::string target;
    };
    // The query is form-encoded, so the space in "fr CA" becomes "+". An empty channel is still
    // sent as "channel=" and not dropped, while the slug and asset id go into the path.
    Case const cases[] = {
        { "backend_content_feed", { { "channel", "stable" }, { "locale", "fr CA" } }, feed, "GET", "/content/feed?channel=stable&locale=fr+CA" },
        { "backend_content_feed", { { "channel", "" }, { "locale", "en" } }, feed, "GET", "/content/feed?channel=&locale=en" },
        { "backend_content_item", { { "slug", "getting-started-2" }, { "channel", "beta" }, { "locale", "de-DE" } }, item, "GET",
            "/content/items/getting-started-2?channel=beta&locale=de-DE" },
        { "backend_content_asset_access", { { "assetId", asset_id }, { "channel", "stable" } }, access, "POST", "/content/assets/" + asset_id + "/access?channel=stable" },
    };
    for (auto const& c : cases) {
        // Clears the earlier rows' requests, so the one read below can only come from this row.
        service.clear_requests();
        auto reply = app.invoke(c.command, c.args);
        ASSERT_TRUE(reply.ok) << c.command << " " << reply.value.dump();
        EXPECT_EQ(reply.value.dump(), c.answer.dump()) << c.command;
        auto request = service.last_request().value();
        EXPECT_EQ(request.method, c.method) << c.command;
        EXPECT_EQ(request.target, c.target) << c.command;
        // The asset access call is a POST but has no body either; its channel travels in the
        // query.
        EXPECT_EQ(request.body, "") << c.command;
        EXPECT_EQ(request.header("x-api-key"), "configured-key") << c.command;
        EXPECT_EQ(request.header("x-device-id"), "dev-1") << c.command;
        EXPECT_EQ(request.header("x-session-id"), state->session_id) << c.command;
        // Content requests belong to no recording, so the workflow header must be absent.
        EXPECT_EQ(request.header_count("x-workflow-id"), 0u) << c.command;
    }
}

// The slug and the asset id become parts of the URL path, so a bad value could change which
// resource is asked for. They are refused, not cleaned up or escaped.
TEST_F(ContentFeedCommands, RefuseBadSlugsAndAssetIdsBeforeAnyRequest)
{
    // Covers an uppercase letter, a trailing space, no text, a slash, a parent step, and the same
    // step percent-encoded. The space case shows that slugs are not trimmed first.
    for (auto slug : { "Getting-started", "notes ", "", "a/b", "..", "%2e%2e" }) {
        auto reply = app.invoke("backend_content_item", Json { { "slug", slug }, { "channel", "stable" }, { "locale", "en" } });
        EXPECT_FALSE(reply.ok) << slug;
        EXPECT_EQ(reply.value, "Invalid content slug") << slug;
    }
    std::string upper = asset_id;
    // The inner cast is needed because toupper has undefined behaviour for negative char values.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each id breaks one rule: letter case, 63 characters, 65 characters, and a path step. The
    // last one puts 3 characters before the remaining 61, so its length of 64 is right and only
    // the characters can give it away.
    for (std::string id : { upper, asset_id.substr(1), asset_id + "0", std::string("../") + asset_id.substr(3) }) {
        auto reply = app.invoke("backend_content_asset_access", Json { { "assetId", id }, { "channel", "stable" } });
        EXPECT_FALSE(reply.ok) << id;
        EXPECT_EQ(reply.value, "Invalid content asset id") << id;
    }
    // A missing key gets its own message from the command layer, different from the one for a bad
    // value.
    EXPECT_EQ(app.invoke("backend_content_item", Json { { "channel", "stable" }, { "locale", "en" } }).value, "command backend_content_item missing required key slug");
    EXPECT_EQ(app.invoke("backend_content_feed", Json { { "channel", "stable" } }).value, "command backend_content_feed missing required key locale");
    EXPECT_EQ(service.accepted_connections(), 0u);
}

// Contrasts a refusal by the service with a successful status whose body cannot be used.
TEST_F(ContentFeedCommands, FailuresAnswerTheBackendErrorText)
{
    testing::LogCapture logs;
    service.on("GET", "/content/feed", ScriptedAnswer::json({ { "detail", "Unknown channel" } }, 404).with_header("x-request-id", "req-3"));
    // An HTML page with status 200, such as a proxy might return, must not be passed on as
    // content.
    service.on("GET", "/content/items/*", ScriptedAnswer::text("<html>maintenance</html>", 200, "text/html"));

    auto feed = app.invoke("backend_content_feed", Json { { "channel", "nope" }, { "locale", "en" } });
    EXPECT_FALSE(feed.ok);
    EXPECT_EQ(feed.value, R"({"message":"Unknown channel","request_id":"req-3","status":404,"type":"backend_response"})");

    auto item = app.invoke("backend_content_item", Json { { "slug", "welcome" }, { "channel", "stable" }, { "locale", "en" } });
    ASSERT_FALSE(item.ok);
    auto details = Json::parse(item.value.get<std::string>());
    EXPECT_EQ(details["type"], "request_error");
    // The status is null although the service answered 200, because the failure is in decoding and
    // not in the response status.
    EXPECT_EQ(details["status"], nullptr);
    EXPECT_EQ(logs.count_prefix("Backend request error: error decoding response body"), 1u);
}

TEST_F(ContentFeedCommands, AnAddressThatDoesNotParseIsARequestError)
{
    // The space makes the host invalid, so the request fails before anything can be sent.
    backend::BackendClient client = backend::backend_client_new("http://bad host", "configured-key");
    backend::replace_backend_client(*state, client);
    testing::LogCapture logs;
    auto reply = app.invoke("backend_content_feed", Json { { "channel", "stable" }, { "locale", "en" } });
    ASSERT_FALSE(reply.ok);
    auto details = Json::parse(reply.value.get<std::string>());
    EXPECT_EQ(details["type"], "request_error");
    ASSERT_TRUE(details["message"].is_string());
    // The log line must hold the same message as the reply. It is taken from the reply, so the
    // test does not depend on the exact wording of the URL parser.
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend request error: " + details["message"].get<std::string>()));
}

TEST_F(ContentFeedCommands, MockServiceModeAnswersLocallyAndSendsNothing)
{
    state->mock_backend = true;
    auto feed = app.invoke("backend_content_feed", Json { { "channel", "beta" }, { "locale", "en" } });
    ASSERT_TRUE(feed.ok);
    // The requested channel is echoed, which shows that the arguments still reach the mock answer.
    EXPECT_EQ(feed.value.dump(), R"({"channel":"beta","count":0,"items":[]})");

    // This slug would be refused in normal mode. Mock mode answers it and returns it unchanged, so
    // the slug check is not applied here.
    auto item = app.invoke("backend_content_item", Json { { "slug", "Not A Slug" }, { "channel", "beta" }, { "locale", "fr" } });
    ASSERT_TRUE(item.ok);
    EXPECT_EQ(item.value["slug"], "Not A Slug");
    EXPECT_EQ(item.value["locale"], "fr");
    EXPECT_EQ(item.value["kind"], "help");
    // The first key is the alphabetically lowest one, in line with the sorted keys of the other
    // answers.
    EXPECT_EQ(item.value.begin().key(), "asset_ids");

    // A valid id is used, so the error comes from mock mode and not from the id check.
    auto asset = app.invoke("backend_content_asset_access", Json { { "assetId", asset_id }, { "channel", "beta" } });
    EXPECT_FALSE(asset.ok);
    EXPECT_EQ(asset.value, "Mock content assets are unavailable");
    EXPECT_EQ(service.accepted_connections(), 0u);
}

// Calls the service functions without the command layer, whose mock answers the previous test
// covers.
TEST_F(ContentFeedCommands, TheCannedTransportServesTheSameMockContent)
{
    state->mock_backend = true;
    // Cloned after the flag is set, since the functions below receive only this client and not the
    // state.
    auto client = backend::clone_backend_client(*state);
    // The space and the ampersand have a meaning in a query string. Getting them back intact shows
    // that the channel is not cut or altered on its way to the mock answer.
    auto feed = get_content_feed(client, "a b&c", "en");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->dump(), R"({"channel":"a b&c","count":0,"items":[]})");
    auto item = get_content_item(client, "welcome", "stable", "pt BR");
    ASSERT_TRUE(item);
    EXPECT_EQ((*item)["slug"], "welcome");
    EXPECT_EQ((*item)["locale"], "pt BR");
    EXPECT_EQ(service.accepted_connections(), 0u);
}

}
}
