/*
 * Invokes the account commands by name, as the front end would, and checks both the reply and what
 * reached a local HTTP service. Two groups behave differently: the sign-in calls take their
 * address from the arguments and must carry none of the configured identity, while revoke and the
 * listener ticket use the client stored in the shared state. Their errors differ as well, plain
 * sentences for the first group and a JSON text for the second. Log captures check what is written
 * and that secrets stay out.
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

// The headers that identify the configured client, device, session or workflow. The sign-in test
// requires each of them to be absent from its requests.
char const* const service_headers[] = { "authorization", "x-api-key", "x-device-id", "x-device-platform", "x-device-label", "x-session-id", "x-app-version", "x-workflow-id" };

// Gives each test its own app, state and service, with a fully configured client already
// installed.
class AccountCommands : public ::testing::Test {
protected:
    AccountCommands()
    {
        state = app.register_state();
        // A configured key and device: the sign-in calls must not send them.
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        // Installed in the state because the commands take their client from there and not from
        // the test.
        backend::replace_backend_client(*state, client);
    }

    // The address as a user might type it: padded, with trailing slashes.
    std::string typed_url() const { return "  " + service.url() + "//  "; }

    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

TEST_F(AccountCommands, SignInCallsPostSortedTrimmedBodiesWithoutServiceHeaders)
{
    // Keys are written in sorted order, so the replies can be compared as dumped text.
    Json const sent { { "status", "sent" } };
    Json const credentials { { "api_key", "mk_device_secret" }, { "device_id", "dev-9" } };
    service.on("POST", "/public/account-login-requests", ScriptedAnswer::json(sent));
    service.on("POST", "/activation/redeem", ScriptedAnswer::json(credentials));

    testing::LogCapture logs;
    // Shows how the texts are cleaned: the padded e-mail and platform are trimmed, and a label of
    // spaces alone becomes null instead of an empty text.
    auto login = app.invoke("request_account_login_code", Json { { "baseUrl", typed_url() }, { "email", " ada@example.com " }, { "deviceLabel", "   " }, { "platform", " desktop-linux " } });
    ASSERT_TRUE(login.ok) << login.value.dump();
    EXPECT_EQ(login.value.dump(), sent.dump());
    auto request = service.last_request().value();
    // The typed address ended in two slashes; the path must still begin with exactly one.
    EXPECT_EQ(request.target, "/public/account-login-requests");
    EXPECT_EQ(request.body, R"({"device_label":null,"email":"ada@example.com","platform":"desktop-linux"})");
    // The content type is still needed for the JSON body, although the service headers are left
    // out.
    EXPECT_EQ(request.header("content-type"), "application/json");
    for (auto header : service_headers)
        EXPECT_EQ(request.header_count(header), 0u) << header;

    // No platform is passed here, and the body below has null for it: an absent optional argument
    // is sent the same way as a blank one.
    auto redeem = app.invoke("redeem_activation_code", Json { { "baseUrl", typed_url() }, { "code", " 123456 " }, { "deviceId", "dev-9" }, { "deviceLabel", " Ada's laptop " } });
    ASSERT_TRUE(redeem.ok) << redeem.value.dump();
    EXPECT_EQ(redeem.value.dump(), credentials.dump());
    request = service.last_request().value();
    EXPECT_EQ(request.target, "/activation/redeem");
    EXPECT_EQ(request.body, Json({ { "app_version", state->app_version }, { "code", "123456" }, { "device_id", "dev-9" }, { "device_label", "Ada's laptop" }, { "platform", nullptr } }).dump());
    for (auto header : service_headers)
        EXPECT_EQ(request.header_count(header), 0u) << header;

    // The credentials of the answer never reach a log line.
    for (auto const& line : logs.lines())
        EXPECT_EQ(line.find("mk_device_secret"), std::string::npos) << line;
    // Sign-in calls bypass the shared client's logging, so no line that starts with "Backend" may
    // appear either.
    EXPECT_EQ(logs.count_prefix("Backend"), 0u);
}

// Covers two kinds of refusal: a required key that is missing altogether, reported by the command
// layer, and a key that is present but blank after trimming.
TEST_F(AccountCommands, SignInRefusesBlankRequiredTextsBeforeAnyRequest)
{
    struct Case {
        char const* command;
        Json args;
        char const* error;
    };
    // The second row has both a blank code and a blank device id and expects the code's message,
    // which fixes the order of the checks. The first three rows also show that the texts are
    // checked before the address is used.
    Case const cases[] = {
        { "request_account_login_code", { { "baseUrl", "" }, { "email", "  " } }, "Email is required" },
        { "redeem_activation_code", { { "baseUrl", "" }, { "code", " \t" }, { "deviceId", " " } }, "Activation code is required" },
        { "redeem_activation_code", { { "baseUrl", "" }, { "code", "123456" }, { "deviceId", " " } }, "Device id is required" },
        { "redeem_activation_code", { { "baseUrl", "" }, { "code", "123456" } }, "command redeem_activation_code missing required key deviceId" },
        { "request_account_login_code", { { "email", "a@b.c" } }, "command request_account_login_code missing required key baseUrl" },
    };
    for (auto const& c : cases) {
        auto reply = app.invoke(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.error;
        EXPECT_EQ(reply.value, c.error);
    }
    // Counts connections and not requests, so even opening a socket to the service would fail the
    // test.
    EXPECT_EQ(service.accepted_connections(), 0u);
}

// The error text comes from the best source available: the "detail" of a JSON body, then the plain
// body, then a sentence with the status. Both kinds of body text are trimmed.
TEST_F(AccountCommands, SignInFailuresAnswerPlainTextsAndLogNothing)
{
    testing::LogCapture logs;
    // The answers are used up in this order, one for each login call below.
    service.on("POST", "/public/account-login-requests",
        std::vector<ScriptedAnswer> { ScriptedAnswer::json({ { "detail", "  Unknown e-mail address " } }, 404), ScriptedAnswer::text("  slow down\n", 400), ScriptedAnswer::empty(503),
            ScriptedAnswer::text("not json", 200) });
    service.on("POST", "/activation/redeem", ScriptedAnswer::text("", 500));

    // Each call takes the next scripted answer, so the order of the checks below must match the
    // list above.
    auto login = [&] { return app.invoke("request_account_login_code", Json { { "baseUrl", service.url() }, { "email", "ada@example.com" } }); };
    EXPECT_EQ(login().value, "Unknown e-mail address");
    EXPECT_EQ(login().value, "slow down");
    EXPECT_EQ(login().value, "Login request failed with HTTP 503 Service Unavailable");
    auto not_json = login();
    // A success status is not enough: a 200 answer whose body is not JSON counts as a failure.
    EXPECT_FALSE(not_json.ok);
    EXPECT_TRUE(not_json.value.get<std::string>().starts_with("error decoding response body")) << not_json.value.dump();
    auto redeem = app.invoke("redeem_activation_code", Json { { "baseUrl", service.url() }, { "code", "123456" }, { "deviceId", "dev-1" } });
    EXPECT_EQ(redeem.value, "Activation failed with HTTP 500 Internal Server Error");
    // The first line is read only when the check fails, and then the list is not empty.
    EXPECT_TRUE(logs.lines().empty()) << logs.lines().front();
}

TEST_F(AccountCommands, ASchemelessSignInAddressIsTriedOverHttps)
{
    // An address without a scheme, as host and port alone.
    std::string address = "127.0.0.1:" + std::to_string(service.port());
    auto reply = app.invoke("request_account_login_code", Json { { "baseUrl", address }, { "email", "ada@example.com" } });
    // The plain-HTTP service cannot answer a TLS handshake.
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(service.request_count(), 0u);
    // One connection with no request on it shows that the client did reach this port but began
    // with TLS, and that it did not fall back to plain HTTP.
    EXPECT_EQ(service.accepted_connections(), 1u);
}

// Takes one command through four answers in a row: JSON, no content, a body that is not JSON, and
// a rejected key.
TEST_F(AccountCommands, RevokeDeletesTheDeviceTokenWithTheConfiguredClient)
{
    testing::LogCapture logs;
    service.on("DELETE", "/me/device-token", std::vector<ScriptedAnswer> { ScriptedAnswer::json({ { "status", "revoked" } }), ScriptedAnswer::empty(204),
                                                 ScriptedAnswer::text("done", 200), ScriptedAnswer::json({ { "detail", "Invalid token" } }, 401) });
    auto revoked = app.invoke("revoke_current_device_token");
    ASSERT_TRUE(revoked.ok) << revoked.value.dump();
    EXPECT_EQ(revoked.value.dump(), R"({"status":"revoked"})");
    auto request = service.last_request().value();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.header("x-api-key"), "configured-key");
    EXPECT_EQ(request.header("x-device-id"), "dev-1");
    // Revoking belongs to no dictation, so no workflow id goes with it.
    EXPECT_EQ(request.header_count("x-workflow-id"), 0u);
    EXPECT_TRUE(logs.contains(logging::Level::Debug, "app_lib::commands", "revoke_current_device_token requested"));

    // A 204 answer has no body, and the command turns it into an empty object instead of a
    // decoding error.
    EXPECT_EQ(app.invoke("revoke_current_device_token").value.dump(), "{}");

    // The third answer has status 200 but plain text as its body. The error value is itself a JSON
    // text, so it is parsed before its type is read.
    auto not_json = app.invoke("revoke_current_device_token");
    ASSERT_FALSE(not_json.ok);
    EXPECT_EQ(Json::parse(not_json.value.get<std::string>())["type"], "request_error");
    EXPECT_EQ(logs.count_prefix("Backend request error: error decoding response body"), 1u);

    EXPECT_EQ(app.invoke("revoke_current_device_token").value, R"({"message":"Invalid token","request_id":null,"status":401,"type":"backend_response"})");
    // The configured client is left as it was.
    EXPECT_EQ(backend::clone_backend_client(*state).api_key, "configured-key");
}

// Goes through a good ticket, four unusable ones, a broken body and a refusal under one log
// capture, so that the last loop can search all their log lines for the secret.
TEST_F(AccountCommands, ListenerTicketIsAnsweredAsReceivedAndNeverLogged)
{
    testing::LogCapture logs;
    service.on("POST", "/remote-dictations/listener-ticket", ScriptedAnswer::json({ { "expires_in", 60 }, { "ticket", "  tk-secret-1  " } }));
    auto reply = app.invoke("create_remote_dictation_listener_ticket");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The padding is kept: the ticket is opaque to the command and must go back to the service
    // unchanged.
    EXPECT_EQ(reply.value, "  tk-secret-1  ");
    auto request = service.last_request().value();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("x-api-key"), "configured-key");
    EXPECT_EQ(request.header("x-session-id"), state->session_id);

    // The HTTP call itself succeeds in these cases, so the error has no status and counts as a
    // request error, not as a backend response.
    std::string const missing = R"({"message":"listener ticket missing from backend response","request_id":null,"status":null,"type":"request_error"})";
    // An unusable ticket is one that is empty, blank, not a string, or absent. All four give the
    // same error text.
    for (Json answer : { Json { { "ticket", "" } }, Json { { "ticket", "   " } }, Json { { "ticket", 7 } }, Json::object() }) {
        service.on("POST", "/remote-dictations/listener-ticket", ScriptedAnswer::json(answer));
        EXPECT_EQ(app.invoke("create_remote_dictation_listener_ticket").value, missing) << answer.dump();
    }
    // One log line for each of the four answers above; the text names the problem without quoting
    // the answer.
    EXPECT_EQ(logs.count("Backend request error: listener ticket missing from backend response"), 4u);

    // The ticket is left unquoted to make the JSON invalid. A parser may quote the text it
    // stumbled over, so this is the case where an error message could carry the secret out.
    service.on("POST", "/remote-dictations/listener-ticket", ScriptedAnswer::text(R"({"ticket":tk-secret-2})", 200));
    auto broken = app.invoke("create_remote_dictation_listener_ticket");
    ASSERT_FALSE(broken.ok);
    EXPECT_EQ(logs.count_prefix("Backend request error: error decoding response body"), 1u);
    // The reply is checked here; the log lines are checked at the end of the test.
    EXPECT_EQ(broken.value.get<std::string>().find("tk-secret"), std::string::npos) << broken.value.dump();

    service.on("POST", "/remote-dictations/listener-ticket", ScriptedAnswer::json({ { "detail", "Forbidden" } }, 403));
    EXPECT_EQ(app.invoke("create_remote_dictation_listener_ticket").value, R"({"message":"Forbidden","request_id":null,"status":403,"type":"backend_response"})");

    for (auto const& line : logs.lines())
        EXPECT_EQ(line.find("tk-secret"), std::string::npos) << line;
}

// Mock mode is switched on after the client was configured with the real local service, so any
// request that slipped through would be seen there.
TEST_F(AccountCommands, MockServiceModeAnswersCannedValuesAndSendsNothing)
{
    state->mock_backend = true;
    auto revoked = app.invoke("revoke_current_device_token");
    ASSERT_TRUE(revoked.ok);
    EXPECT_EQ(revoked.value.dump(), R"({"mock":true,"status":"revoked"})");
    auto ticket = app.invoke("create_remote_dictation_listener_ticket");
    ASSERT_TRUE(ticket.ok);
    EXPECT_EQ(ticket.value, "mock-ticket");
    auto login = app.invoke("request_account_login_code", Json { { "baseUrl", service.url() }, { "email", "ada@example.com" } });
    ASSERT_TRUE(login.ok);
    EXPECT_EQ(login.value.dump(), "{}");
    auto redeem = app.invoke("redeem_activation_code", Json { { "baseUrl", service.url() }, { "code", "123456" }, { "deviceId", "dev-1" } });
    ASSERT_TRUE(redeem.ok);
    EXPECT_EQ(redeem.value.dump(), "{}");
    // Mock mode replaces the answers but not the checks: a blank e-mail is refused with the same
    // text as in normal mode.
    EXPECT_EQ(app.invoke("request_account_login_code", Json { { "baseUrl", service.url() }, { "email", " " } }).value, "Email is required");
    EXPECT_EQ(service.accepted_connections(), 0u);
}

}
}
