/*
 * Invokes the app's service-information commands against a local scripted HTTP service and checks
 * the replies, the headers sent and the lines logged. The fixture registers an app state and
 * installs in it a client that points at the service. A test scripts answers per method and path,
 * invokes commands by name, then reads the reply along with what the service and the log capture
 * recorded. Routes have to be scripted before the command that reaches them, and the mock flag is
 * set on the same shared state before invoking.
 */
#include "backend/backend_client.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

class ServiceInfoCommands : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the service has a URL to give. The
    // state has to be registered before the client is made, because the session id and app version
    // come from it.
    ServiceInfoCommands()
    {
        state = app.register_state();
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        backend::replace_backend_client(*state, client);
    }

    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

TEST_F(ServiceInfoCommands, PassTheServiceAnswersThroughWithTheClientHeaders)
{
    struct Case {
        char const* command;
        char const* path;
        Json answer;
    };
    Case const cases[] = {
        { "backend_get_version", "/version", Json { { "version", "2.4.0" }, { "build", "abc" } } },
        { "backend_get_client_info", "/me", Json { { "client_id", 4 }, { "client_name", "Acme" }, { "key_expiry", nullptr }, { "max_devices", 3 } } },
        { "backend_health_check", "/health", Json { { "status", "ok" } } },
        { "backend_get_default_dictation_profile", "/profiles/default", Json { { "profile", { { "id", 9 } } }, { "status", "set" } } },
        { "backend_list_profiles", "/profiles", Json::array({ Json { { "id", 9 }, { "name", "Medical" } } }) },
    };
    // Every route is in place before the first command, so a command that asked for the wrong
    // path, say /profiles instead of /profiles/default, would get another case's answer and fail
    // the comparison below.
    for (auto const& c : cases)
        service.on("GET", c.path, ScriptedAnswer::json(c.answer));
    for (auto const& c : cases) {
        auto reply = app.invoke(c.command);
        ASSERT_TRUE(reply.ok) << c.command << " " << reply.value.dump();
        // Comparing dumped text also pins null fields: key_expiry must come back as null and not
        // be dropped.
        EXPECT_EQ(reply.value.dump(), c.answer.dump()) << c.command;
        auto request = service.last_request().value();
        EXPECT_EQ(request.target, c.path) << c.command;
        EXPECT_EQ(request.header("x-api-key"), "configured-key") << c.command;
        EXPECT_EQ(request.header("x-session-id"), state->session_id) << c.command;
        // The session header is sent, yet a workflow id must not appear on these plain lookups.
        EXPECT_EQ(request.header_count("x-workflow-id"), 0u) << c.command;
    }
}

TEST_F(ServiceInfoCommands, LogTheirRequestsAtDebugLevel)
{
    testing::LogCapture logs;
    // No route is scripted and the replies are discarded, since the request lines are expected
    // whatever the outcome.
    for (auto command : { "backend_get_version", "backend_get_client_info", "backend_health_check", "backend_get_default_dictation_profile", "backend_list_profiles" })
        (void)app.invoke(command);
    (void)app.invoke("backend_get_version_for_url", Json { { "baseUrl", service.url() } });
    for (auto line : { "backend_get_version requested", "backend_get_client_info requested", "backend_health_check requested", "backend_list_profiles requested",
             "backend_get_version_for_url requested" })
        EXPECT_TRUE(logs.contains(logging::Level::Debug, "app_lib::commands", line)) << line;
    // The default-profile command was invoked above with the others, but it is expected to log no
    // line that starts with its name.
    EXPECT_EQ(logs.count_prefix("backend_get_default_dictation_profile"), 0u);
}

TEST_F(ServiceInfoCommands, FailuresAnswerTheErrorTextAndNameTheOperation)
{
    testing::LogCapture logs;
    // The three answers cover both error body forms: a JSON body gives its detail field as the
    // message, while plain text becomes the message whole. The request id comes from the response
    // header, or is null without one.
    service.on("GET", "/profiles", ScriptedAnswer::json({ { "detail", "Not Found" } }, 404));
    service.on("GET", "/me", ScriptedAnswer::text("boom", 500).with_header("x-request-id", "req-7"));
    service.on("GET", "/health", ScriptedAnswer::text("down", 503));

    auto profiles = app.invoke("backend_list_profiles");
    EXPECT_FALSE(profiles.ok);
    EXPECT_EQ(profiles.value, R"({"message":"Not Found","request_id":null,"status":404,"type":"backend_response"})");
    // body_len counts the raw body, not the extracted message: {"detail":"Not Found"} is 22
    // characters, whereas Not Found is 9.
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend list_profiles failed status=404 body_len=22"));

    auto me = app.invoke("backend_get_client_info");
    EXPECT_EQ(me.value, R"({"message":"boom","request_id":"req-7","status":500,"type":"backend_response"})");
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend client_info failed status=500 body_len=4"));

    EXPECT_EQ(app.invoke("backend_health_check").value, R"({"message":"down","request_id":null,"status":503,"type":"backend_response"})");
    // A failed health check still answers the error text, but without the error line that the
    // other two operations log.
    EXPECT_EQ(logs.count_prefix("Backend health"), 0u);
}

TEST_F(ServiceInfoCommands, ProfilesMustBeAnArray)
{
    // The array is wrapped in an object here, so the request itself succeeds and the failure comes
    // from the shape of the answer. That is why the type is request_error and not
    // backend_response.
    service.on("GET", "/profiles", ScriptedAnswer::json({ { "profiles", Json::array() } }));
    auto reply = app.invoke("backend_list_profiles");
    ASSERT_FALSE(reply.ok);
    // The error travels as a string that holds JSON, so it has to be parsed once more before its
    // fields can be read.
    auto details = Json::parse(reply.value.get<std::string>());
    EXPECT_EQ(details["type"], "request_error");
    EXPECT_EQ(details["status"], nullptr);
}

TEST_F(ServiceInfoCommands, VersionForATypedAddressSendsNoServiceHeaders)
{
    service.on("GET", "/version", ScriptedAnswer::json({ { "version", "9.9.9" } }));
    // Surrounding spaces and trailing slashes must go before the path is joined, or the target
    // would not be exactly /version.
    std::string typed = "  " + service.url() + "//  ";
    auto reply = app.invoke("backend_get_version_for_url", Json { { "baseUrl", typed } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"version":"9.9.9"})");
    auto request = service.last_request().value();
    EXPECT_EQ(request.target, "/version");
    // The typed address may belong to a different service than the configured one, so neither the
    // key nor any device or session detail may go with the request.
    for (auto header : { "authorization", "x-api-key", "x-device-id", "x-device-platform", "x-device-label", "x-session-id", "x-app-version", "x-workflow-id" })
        EXPECT_EQ(request.header_count(header), 0u) << header;

    // A blank address and a missing argument are told apart by their error texts. Neither reaches
    // the network, so the request count below stays at the 1 from the successful call.
    EXPECT_EQ(app.invoke("backend_get_version_for_url", Json { { "baseUrl", " \t " } }).value, "base_url is required");
    EXPECT_EQ(app.invoke("backend_get_version_for_url").value, "command backend_get_version_for_url missing required key baseUrl");
    EXPECT_EQ(service.request_count(), 1u);
}

TEST_F(ServiceInfoCommands, MockServiceModeAnswersCannedValuesAndSendsNothing)
{
    state->mock_backend = true;
    std::pair<char const*, char const*> const cases[] = {
        { "backend_get_version", R"({"mock":true,"version":"mock-backend-v0.0.0"})" },
        { "backend_get_client_info", R"({"client_name":"Mock client","key_expiry":null,"max_devices":null})" },
        { "backend_health_check", R"({"mock":true,"status":"ok"})" },
        { "backend_get_default_dictation_profile", R"({"profile":null,"status":"unset"})" },
        { "backend_list_profiles", R"([{"id":1,"name":"Mock Profile A"},{"id":2,"name":"Mock Profile B"}])" },
    };
    for (auto const& [command, answer] : cases) {
        auto reply = app.invoke(command);
        ASSERT_TRUE(reply.ok) << command;
        EXPECT_EQ(reply.value.dump(), answer) << command;
    }
    // The address is real and reachable, which shows that mock mode also overrides an explicitly
    // typed one.
    auto typed = app.invoke("backend_get_version_for_url", Json { { "baseUrl", service.url() } });
    ASSERT_TRUE(typed.ok);
    EXPECT_EQ(typed.value.dump(), R"({"mock":true,"version":"mock-backend-v0.0.0"})");
    EXPECT_EQ(service.request_count(), 0u);
    // Stricter than the request count: not even a connection may be opened.
    EXPECT_EQ(service.accepted_connections(), 0u);
}

}
}
