/*
 * Runs the dictation macro commands through the app's invoke call against a scripted local HTTP
 * service, and checks both the request that went out and the reply the caller got. A test scripts
 * an answer for a method and path, invokes a command by name with JSON arguments, then reads the
 * recorded request or the reply. Service and transport failures come back as a string holding JSON
 * with a type field, while argument errors are plain sentences given before anything is sent. The
 * last two tests set mock_backend on the shared state and expect fixed answers with no request at
 * all.
 */
#include "backend/backend_client.h"
#include "backend/backend_request.h"
#include "support/deep_json.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

class MacroCommands : public ::testing::Test {
protected:
    MacroCommands()
    {
        // The state has to exist first, because the client built next takes its session id and app
        // version from it.
        state = app.register_state();
        // Built from the inside out: URL and key, then the device, then the session. The request
        // table below finds these again as the x-api-key, x-device-label and x-session-id headers.
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        // Commands take their client from the state, so this swap is what points app.invoke at the
        // local service.
        backend::replace_backend_client(*state, client);
    }

    // Runs the command against an answer of {"ok": true} and returns the
    // request it sent.
    testing::RecordedRequest sent_by(char const* command, Json const& args, char const* method, char const* path)
    {
        // One test calls this many times on the same service; without the reset the count of one
        // below would fail from the second call on.
        service.clear_requests();
        service.on(method, path, ScriptedAnswer::json({ { "ok", true } }));
        auto reply = app.invoke(command, args);
        EXPECT_TRUE(reply.ok) << command << " " << args.dump() << " " << reply.value.dump();
        // EXPECT and not ASSERT, since the fatal gtest macros can't be used in a function that
        // returns a value.
        EXPECT_EQ(service.request_count(), 1u) << command;
        // If nothing was sent, an empty request is returned, so the caller's comparisons fail with
        // a message instead of reading an empty optional.
        return service.last_request().value_or(testing::RecordedRequest {});
    }

    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

TEST_F(MacroCommands, AMacroListNestedTooDeeplyIsARequestError)
{
    // A list that reaches the limit is answered as the service sent it.
    std::string const within = "[" + testing::nested_json(255, testing::Nesting::Objects) + "]";
    // The array around the objects counts as a level too: 255 + 1 = 256, the deepest nesting still
    // accepted.
    service.on("GET", "/me/macros", ScriptedAnswer::text(within, 200, "application/json"));
    auto listed = app.invoke("backend_list_dictation_macros");
    // Cut to 200 characters so that a failure doesn't print the whole nested value.
    ASSERT_TRUE(listed.ok) << listed.value.dump().substr(0, 200);
    EXPECT_EQ(listed.value.dump(), within);

    // A million levels must end in an ordinary error reply. Its status is null although the
    // service answered 200, because the failure lies in decoding the body and not in the answer's
    // status.
    service.on("GET", "/me/macros", ScriptedAnswer::text("[" + testing::nested_json(1'000'000, testing::Nesting::Objects) + "]", 200, "application/json"));
    auto refused = app.invoke("backend_list_dictation_macros");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, R"({"message":"error decoding response body: JSON nested deeper than 256 levels","request_id":null,"status":null,"type":"request_error"})");
}

TEST_F(MacroCommands, RequestsCarryTheBodiesTheArgumentsGive)
{
    struct Case {
        char const* command;
        Json args;
        char const* method;
        // Used twice: as the route the answer is scripted for and as the exact target the request
        // must have.
        char const* path;
        // The body as sent; empty for none.
        char const* body;
    };
    // For create, an absent or null enabled is sent as true, and an explicit false is kept. For
    // update, absent and null fields are left out of the body, so an id alone sends "{}", while an
    // empty list is a real value and is sent. Strings keep their outer spaces and empty entries.
    // The lowest id is written as -9223372036854775807LL - 1 because 9223372036854775808 doesn't
    // fit a signed 64-bit literal.
    Case const cases[] = {
        { "backend_list_dictation_macros", Json::object(), "GET", "/me/macros", "" },
        { "backend_create_dictation_macro", Json { { "name", " Sig " }, { "triggers", { "sign off", "" } }, { "content", "Regards" } }, "POST", "/me/macros",
            R"({"content":"Regards","enabled":true,"name":" Sig ","triggers":["sign off",""]})" },
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", Json::array() }, { "content", "" }, { "enabled", nullptr } }, "POST", "/me/macros",
            R"({"content":"","enabled":true,"name":"n","triggers":[]})" },
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", { "b", "a" } }, { "content", "c" }, { "enabled", false } }, "POST", "/me/macros",
            R"({"content":"c","enabled":false,"name":"n","triggers":["b","a"]})" },
        { "backend_update_dictation_macro", Json { { "macroId", 7 } }, "PUT", "/me/macros/7", "{}" },
        { "backend_update_dictation_macro", Json { { "macroId", 7 }, { "enabled", false } }, "PUT", "/me/macros/7", R"({"enabled":false})" },
        { "backend_update_dictation_macro", Json { { "macroId", 7 }, { "name", nullptr }, { "triggers", nullptr }, { "content", "new" } }, "PUT", "/me/macros/7",
            R"({"content":"new"})" },
        { "backend_update_dictation_macro", Json { { "macroId", -9223372036854775807LL - 1 }, { "name", "n" }, { "triggers", Json::array() }, { "content", "c" }, { "enabled", true } },
            "PUT", "/me/macros/-9223372036854775808", R"({"content":"c","enabled":true,"name":"n","triggers":[]})" },
        { "backend_delete_dictation_macro", Json { { "macroId", -3 } }, "DELETE", "/me/macros/-3", "" },
        { "backend_suggest_dictation_macro", Json { { "text", "  best regards  " } }, "POST", "/me/macros/suggest", R"({"text":"  best regards  "})" },
    };
    for (auto const& c : cases) {
        auto request = sent_by(c.command, c.args, c.method, c.path);
        EXPECT_EQ(request.method, c.method) << c.command;
        EXPECT_EQ(request.target, c.path) << c.command;
        // Compared as text, so the sorted key order and the lack of spaces are part of the
        // expectation, as is an empty body for list and delete.
        EXPECT_EQ(request.body, c.body) << c.command << " " << c.args.dump();
        EXPECT_EQ(request.header("x-api-key"), "configured-key") << c.command;
        EXPECT_EQ(request.header("x-device-label"), "Laptop") << c.command;
        EXPECT_EQ(request.header("x-session-id"), state->session_id) << c.command;
        EXPECT_EQ(request.header_count("x-workflow-id"), 0u) << c.command;
    }
}

TEST_F(MacroCommands, AnswersPassThroughAsReceived)
{
    // An object instead of a bare array: the list command hands on whatever JSON it receives and
    // doesn't insist on a shape.
    Json const listed { { "items", Json::array({ Json { { "id", 2 }, { "name", "Sig" } } }) }, { "total", 1 } };
    service.on("GET", "/me/macros", ScriptedAnswer::json(listed));
    auto reply = app.invoke("backend_list_dictation_macros");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value.dump(), listed.dump());

    // Update and delete may answer nothing at all.
    service.on("PUT", "/me/macros/5", ScriptedAnswer::empty());
    // Scripted with an explicit 200, next to the default status used for the update; in both cases
    // an empty body reaches the caller as "{}".
    service.on("DELETE", "/me/macros/5", ScriptedAnswer::empty(200));
    EXPECT_EQ(app.invoke("backend_update_dictation_macro", Json { { "macroId", 5 } }).value.dump(), "{}");
    EXPECT_EQ(app.invoke("backend_delete_dictation_macro", Json { { "macroId", 5 } }).value.dump(), "{}");
}

TEST_F(MacroCommands, ServiceFailuresAnswerTheErrorText)
{
    testing::LogCapture logs;
    // Each part of this answer has its place in the error text: detail becomes message, the
    // x-request-id header becomes request_id, and 422 becomes status.
    service.on("POST", "/me/macros/suggest", ScriptedAnswer::json({ { "detail", "too short" } }, 422).with_header("x-request-id", "req-9"));
    auto reply = app.invoke("backend_suggest_dictation_macro", Json { { "text", "x" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, R"({"message":"too short","request_id":"req-9","status":422,"type":"backend_response"})");
    // The failure reaches the caller in the reply; no log line starting with this prefix is
    // written for it.
    EXPECT_EQ(logs.count_prefix("Backend suggest"), 0u);

    service.on("GET", "/me/macros", ScriptedAnswer::text("not json", 200));
    auto garbled = app.invoke("backend_list_dictation_macros");
    ASSERT_FALSE(garbled.ok);
    // The reply value is a string that itself holds JSON, so it is parsed a second time. Only the
    // type is checked, which leaves the wording of the parser's message free.
    EXPECT_EQ(Json::parse(garbled.value.get<std::string>())["type"], "request_error");

    // Here the connection ends without an answer, which gives the same error type as a body that
    // can't be decoded.
    service.on("POST", "/me/macros", ScriptedAnswer::closed());
    auto dropped = app.invoke("backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", Json::array() }, { "content", "c" } });
    ASSERT_FALSE(dropped.ok);
    EXPECT_EQ(Json::parse(dropped.value.get<std::string>())["type"], "request_error");
}

TEST_F(MacroCommands, BadArgumentsAreRefusedBeforeAnyRequest)
{
    // Each row breaks one argument. 9223372036854775808 is one above the largest signed 64-bit
    // value and so is an invalid value, whereas 2.5 is an invalid type. A null in place of the
    // optional triggers list is accepted elsewhere, but a null inside the list is not.
    std::tuple<char const*, Json, char const*> const refused[] = {
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "content", "c" } }, "command backend_create_dictation_macro missing required key triggers" },
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", "a" }, { "content", "c" } },
            "invalid args `triggers` for command `backend_create_dictation_macro`: invalid type: string \"a\", expected a sequence" },
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", { "a", 1 } }, { "content", "c" } },
            "invalid args `triggers` for command `backend_create_dictation_macro`: invalid type: integer `1`, expected a string" },
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", Json::array() }, { "content", "c" }, { "enabled", "yes" } },
            "invalid args `enabled` for command `backend_create_dictation_macro`: invalid type: string \"yes\", expected a boolean" },
        { "backend_update_dictation_macro", Json { { "name", "n" } }, "command backend_update_dictation_macro missing required key macroId" },
        { "backend_update_dictation_macro", Json { { "macroId", 9223372036854775808ULL } },
            "invalid args `macroId` for command `backend_update_dictation_macro`: invalid value: integer `9223372036854775808`, expected i64" },
        { "backend_update_dictation_macro", Json { { "macroId", 1 }, { "triggers", { nullptr } } },
            "invalid args `triggers` for command `backend_update_dictation_macro`: invalid type: null, expected a string" },
        { "backend_update_dictation_macro", Json { { "macroId", 1 }, { "triggers", Json::object() } },
            "invalid args `triggers` for command `backend_update_dictation_macro`: invalid type: map, expected a sequence" },
        { "backend_delete_dictation_macro", Json { { "macroId", 2.5 } },
            "invalid args `macroId` for command `backend_delete_dictation_macro`: invalid type: floating point `2.5`, expected i64" },
        { "backend_suggest_dictation_macro", Json::object(), "command backend_suggest_dictation_macro missing required key text" },
    };
    for (auto const& [command, args, error] : refused) {
        auto reply = app.invoke(command, args);
        EXPECT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.value, error) << args.dump();
    }
    // Checked once after the loop, so it covers all the rows together.
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(MacroCommands, MockServiceModeAnswersFixedObjectsAndSendsNothing)
{
    // The client still points at the running service, so the zero counts at the end show that this
    // flag alone keeps the commands from sending.
    state->mock_backend = true;
    // Update and delete echo the given macroId, negative ones included, while create answers id 1.
    // The suggestion returns the given text as its content.
    std::tuple<char const*, Json, char const*> const cases[] = {
        { "backend_list_dictation_macros", Json::object(), "[]" },
        { "backend_create_dictation_macro", Json { { "name", "n" }, { "triggers", Json::array() }, { "content", "c" } }, R"({"id":1,"mock":true})" },
        { "backend_update_dictation_macro", Json { { "macroId", -4 } }, R"({"id":-4,"mock":true})" },
        { "backend_delete_dictation_macro", Json { { "macroId", 12 } }, R"({"id":12,"mock":true,"status":"deleted"})" },
        { "backend_suggest_dictation_macro", Json { { "text", "Bien à vous" } },
            R"({"content":"Bien à vous","name":"Modèle","source":"fallback","triggers":["modèle"],"variables":[]})" },
    };
    for (auto const& [command, args, answer] : cases) {
        auto reply = app.invoke(command, args);
        ASSERT_TRUE(reply.ok) << command;
        EXPECT_EQ(reply.value.dump(), answer) << command;
    }
    EXPECT_EQ(service.request_count(), 0u);
    // Stricter than the request count: not even a connection may be opened.
    EXPECT_EQ(service.accepted_connections(), 0u);
}

TEST_F(MacroCommands, CannedServiceAnswersMacroRequestsOfAnyCaller)
{
    state->mock_backend = true;
    auto client = backend::clone_backend_client(*state);
    // Goes past the commands and calls the request function directly, which shows that the canned
    // answers are given at that level and chosen by method and path.
    auto suggested = backend::backend_json_request(client, backend::HttpMethod::Post, "/me/macros/suggest", Json { { "text", "x" } });
    ASSERT_TRUE(suggested);
    EXPECT_EQ((*suggested)["content"], "x");
    auto deleted = backend::backend_json_request(client, backend::HttpMethod::Delete, "/me/macros/-3");
    ASSERT_TRUE(deleted);
    // The id is read from the end of the path, so "/me/macros/-3" gives the number -3.
    EXPECT_EQ(deleted->dump(), R"({"id":-3,"mock":true,"status":"deleted"})");
    EXPECT_EQ(service.request_count(), 0u);
}

}
}
