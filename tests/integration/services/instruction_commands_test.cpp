#include "backend/backend_client.h"
#include "backend/backend_request.h"
#include "settings/settings_keys.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

// The ids are chosen so that 9 can serve as an unknown template, while all six together are one
// more than the five a cleaned settings list keeps.
Json templates_one_to_six()
{
    Json templates = Json::array();
    for (int id = 1; id <= 6; ++id)
        templates.push_back(Json { { "id", id }, { "name", "Template " + std::to_string(id) }, { "scope", "global" } });
    return templates;
}

// Lists the keys in the order the PUT body has them. Command replies put apply_instructions first,
// so tests that compare reply text spell it out instead of dumping this. Duplicate and unknown ids
// go in unchanged.
Json settings(bool apply, std::vector<uint64_t> ids)
{
    return Json { { "active_template_ids", ids }, { "apply_instructions", apply } };
}

class InstructionCommands : public ::testing::Test {
protected:
    // The members are complete before this body runs, so service.url() can already be used. The
    // state must be registered before the client is built, because the client carries its session
    // id, and the client replaces whichever one the state held.
    InstructionCommands()
    {
        state = app.register_state();
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        backend::replace_backend_client(*state, client);
    }

    // The service holds templates 1 to 6 and these settings; a PUT is
    // stored and answered back.
    void serve_settings(Json held)
    {
        // Registering a method and path again replaces the earlier answer, which lets a test call
        // this twice or override a single route afterwards. The call order matters: an override
        // made before this call would be lost.
        service.on("GET", "/me/instruction-templates", ScriptedAnswer::json(templates_one_to_six()));
        service.on("GET", "/me/instruction-settings", ScriptedAnswer::json(held));
        // Echoes the request body, so a reply built from the PUT answer shows what was sent. The
        // GET above keeps answering `held` even after a PUT.
        service.on("PUT", "/me/instruction-settings", [](testing::RecordedRequest const& request) { return ScriptedAnswer::json(request.json()); });
    }

    // Bodies come in the order the service received them since the last clear_requests, and
    // include a PUT that was answered with an error.
    std::vector<Json> put_bodies() const
    {
        std::vector<Json> bodies;
        for (auto const& request : service.requests("PUT", "/me/instruction-settings"))
            bodies.push_back(request.json());
        return bodies;
    }

    bool migrated() { return app.store().get(settings::keys::instruction_settings_backend_migrated) == Json(true); }

    void store_locally(Json apply, Json ids)
    {
        app.store().set(settings::keys::instruction_apply, std::move(apply));
        app.store().set(settings::keys::instruction_active_template_ids, std::move(ids));
    }

    // Destruction runs in reverse: the service goes first, then this reference to the state, then
    // the app.
    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

// The bodies are compared as text, so key order, untrimmed names and explicit nulls are all part
// of what is checked.
TEST_F(InstructionCommands, TemplateCommandsSendTheirRequestsAndPassTheAnswersOn)
{
    struct Case {
        char const* command;
        Json args;
        char const* method;
        char const* path;
        // The body as sent; null for none.
        char const* body;
        // Scripted as the service's answer and also expected as the command's reply, so an added,
        // dropped or reordered key shows up.
        Json answer;
    };
    // An update sends all three fields, with null for those the caller left out: an id and a scope
    // alone give {"content":null,"name":null,"scope":"app"}. The ids cover both ends of the
    // unsigned 64-bit range, 0 and 18446744073709551615; reading the latter as a signed number
    // would change the path.
    Case const cases[] = {
        { "backend_list_instruction_templates", Json::object(), "GET", "/me/instruction-templates", nullptr, templates_one_to_six() },
        { "backend_create_instruction_template", Json { { "name", " Names " }, { "scope", "global" }, { "content", "" } }, "POST", "/me/instruction-templates",
            R"({"content":"","name":" Names ","scope":"global"})", Json { { "id", 12 }, { "name", " Names " } } },
        { "backend_update_instruction_template", Json { { "templateId", 12 }, { "scope", "app" } }, "PUT", "/me/instruction-templates/12",
            R"({"content":null,"name":null,"scope":"app"})", Json { { "id", 12 }, { "scope", "app" } } },
        { "backend_update_instruction_template", Json { { "templateId", 18446744073709551615ull } }, "PUT", "/me/instruction-templates/18446744073709551615",
            R"({"content":null,"name":null,"scope":null})", Json { { "id", 1 } } },
        { "backend_delete_instruction_template", Json { { "templateId", 0 } }, "DELETE", "/me/instruction-templates/0", nullptr, Json { { "status", "inactive" } } },
    };
    for (auto const& c : cases) {
        // Without this the count below would include the requests of earlier rows.
        service.clear_requests();
        service.on(c.method, c.path, ScriptedAnswer::json(c.answer));
        auto reply = app.invoke(c.command, c.args);
        ASSERT_TRUE(reply.ok) << c.command << " " << reply.value.dump();
        EXPECT_EQ(reply.value.dump(), c.answer.dump()) << c.command;
        // Must be an ASSERT, as last_request() has no value to unwrap when nothing was sent.
        ASSERT_EQ(service.request_count(), 1u) << c.command;
        auto request = service.last_request().value();
        EXPECT_EQ(request.method, c.method) << c.command;
        EXPECT_EQ(request.target, c.path) << c.command;
        EXPECT_EQ(request.body, c.body ? c.body : "") << c.command;
        // A GET or DELETE row has no body, so no content type is asked of it.
        if (c.body) {
            EXPECT_EQ(request.header("content-type"), "application/json") << c.command;
        }
        // These values come from the client the fixture built, which shows that commands use the
        // state's current client and add its identity to the request.
        EXPECT_EQ(request.header("x-api-key"), "configured-key") << c.command;
        EXPECT_EQ(request.header("x-device-id"), "dev-1") << c.command;
        EXPECT_EQ(request.header("x-session-id"), state->session_id) << c.command;
        EXPECT_EQ(request.header_count("x-workflow-id"), 0u) << c.command;
    }
}

// An update or delete may succeed without a body. The caller then gets {} rather than a JSON parse
// error.
TEST_F(InstructionCommands, EmptyAnswersOfUpdateAndDeleteAreEmptyObjects)
{
    service.on("PUT", "/me/instruction-templates/4", ScriptedAnswer::empty());
    // Zero bytes under a JSON content type do not parse as JSON, so the empty body has to be
    // recognised before parsing.
    service.on("DELETE", "/me/instruction-templates/4", ScriptedAnswer::text("", 200, "application/json"));
    auto updated = app.invoke("backend_update_instruction_template", Json { { "templateId", 4 }, { "name", "n" } });
    ASSERT_TRUE(updated.ok) << updated.value.dump();
    EXPECT_EQ(updated.value.dump(), "{}");
    auto deleted = app.invoke("backend_delete_instruction_template", Json { { "templateId", 4 } });
    ASSERT_TRUE(deleted.ok) << deleted.value.dump();
    EXPECT_EQ(deleted.value.dump(), "{}");

    // Any other 2xx body must still be JSON.
    service.on("DELETE", "/me/instruction-templates/4", ScriptedAnswer::text("gone", 200));
    auto garbled = app.invoke("backend_delete_instruction_template", Json { { "templateId", 4 } });
    ASSERT_FALSE(garbled.ok);
    // Errors reach the caller as a string that itself holds JSON, hence the second parse. The type
    // is request_error and not backend_response, since the status was a success and only the body
    // was unusable.
    EXPECT_EQ(Json::parse(garbled.value.get<std::string>())["type"], "request_error");
}

// The same failure is told in two ways: the caller gets the reason from the body, while the log
// gets the operation, the status and the body's length but not its text.
TEST_F(InstructionCommands, FailuresLogTheOperationWithStatusAndReason)
{
    testing::LogCapture logs;
    service.on("POST", "/me/instruction-templates", ScriptedAnswer::json({ { "detail", "name taken" } }, 409));
    service.on("GET", "/me/instruction-templates", ScriptedAnswer::text("down", 503).with_header("x-request-id", "req-3"));
    service.on("DELETE", "/me/instruction-templates/8", ScriptedAnswer::text("", 404));

    auto created = app.invoke("backend_create_instruction_template", Json { { "name", "n" }, { "scope", "s" }, { "content", "c" } });
    EXPECT_EQ(created.value, R"({"message":"name taken","request_id":null,"status":409,"type":"backend_response"})");
    // The length is that of the raw body: {"detail":"name taken"} has 23 characters, although the
    // message is only the 10 of the detail.
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend create_instruction_template failed status=409 Conflict body_len=23"));

    auto listed = app.invoke("backend_list_instruction_templates");
    // A body that is not JSON becomes the message as it is, and the request id is taken from the
    // answer's header. Without that header it is null, as in the 409 case.
    EXPECT_EQ(listed.value, R"({"message":"down","request_id":"req-3","status":503,"type":"backend_response"})");
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend list_instruction_templates failed status=503 Service Unavailable body_len=4"));

    // Reading the settings needs the template list too. The 503 still scripted for that list
    // therefore fails this command with the very same error text.
    auto settings_read = app.invoke("get_instruction_settings");
    EXPECT_EQ(settings_read.value, listed.value);

    (void)app.invoke("backend_delete_instruction_template", Json { { "templateId", 8 } });
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend delete_instruction_template failed status=404 Not Found body_len=0"));

    // Valid JSON with status 200, but an object where a list is required. It is refused as a
    // request_error, even though the list sits inside it.
    service.on("GET", "/me/instruction-templates", ScriptedAnswer::json({ { "templates", Json::array() } }));
    auto not_a_list = app.invoke("backend_list_instruction_templates");
    ASSERT_FALSE(not_a_list.ok);
    EXPECT_EQ(Json::parse(not_a_list.value.get<std::string>())["type"], "request_error");
}

TEST_F(InstructionCommands, RequestsAndLogsOnlyAfterTheArgumentsResolve)
{
    testing::LogCapture logs;
    // Each row breaks one rule: a required key is absent or null, an id is missing, negative or
    // fractional, a text is a number, or the settings are absent or incomplete.
    std::pair<char const*, Json> const refused[] = {
        { "backend_create_instruction_template", Json { { "name", "n" }, { "content", "c" } } },
        { "backend_create_instruction_template", Json { { "name", "n" }, { "scope", nullptr }, { "content", "c" } } },
        { "backend_update_instruction_template", Json { { "name", "n" } } },
        { "backend_update_instruction_template", Json { { "templateId", -1 } } },
        { "backend_update_instruction_template", Json { { "templateId", 2 }, { "content", 5 } } },
        { "backend_delete_instruction_template", Json { { "templateId", 1.5 } } },
        { "set_instruction_settings", Json::object() },
        { "set_instruction_settings", Json { { "settings", { { "apply_instructions", true } } } } },
    };
    for (auto const& [command, args] : refused)
        EXPECT_FALSE(app.invoke(command, args).ok) << command << " " << args.dump();
    // The three texts differ by cause: a key that is absent, a value outside the range of its
    // type, and an object that lacks a field.
    EXPECT_EQ(app.invoke("backend_create_instruction_template", Json { { "name", "n" }, { "content", "c" } }).value,
        "command backend_create_instruction_template missing required key scope");
    EXPECT_EQ(app.invoke("backend_update_instruction_template", Json { { "templateId", -1 } }).value,
        "invalid args `templateId` for command `backend_update_instruction_template`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(app.invoke("set_instruction_settings", Json { { "settings", { { "apply_instructions", true } } } }).value,
        "invalid args `settings` for command `set_instruction_settings`: missing field `active_template_ids`");
    EXPECT_EQ(service.request_count(), 0u);
    // Commands announce themselves with lines such as "backend_create_instruction_template
    // requested". A count of zero shows that arguments are resolved before that line is written,
    // not just before the request.
    EXPECT_EQ(logs.count_prefix("backend_"), 0u);
}

TEST_F(InstructionCommands, ReadingCleansTheServiceSettingsAndWritesThemBack)
{
    // Traced: the second 3 is a duplicate and 9 is no known template, which leaves 3, 1, 2, 4, 5,
    // 6. The list is cut to five, so 6 is dropped. The order given is kept and not sorted.
    serve_settings(settings(true, { 3, 3, 9, 1, 2, 4, 5, 6 }));
    auto reply = app.invoke("get_instruction_settings");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"apply_instructions":true,"active_template_ids":[3,1,2,4,5]})");
    // Guards the index below, and shows that the correction is written back exactly once.
    ASSERT_EQ(put_bodies().size(), 1u);
    EXPECT_EQ(put_bodies()[0], settings(true, { 3, 1, 2, 4, 5 }));
    EXPECT_EQ(service.last_request()->body, R"({"active_template_ids":[3,1,2,4,5],"apply_instructions":true})");
    // The service had settings of its own, so there was nothing to migrate, yet the flag is set
    // all the same.
    EXPECT_TRUE(migrated());

    // Clean settings are not written again.
    serve_settings(settings(false, { 6, 2 }));
    service.clear_requests();
    reply = app.invoke("get_instruction_settings");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"apply_instructions":false,"active_template_ids":[6,2]})");
    EXPECT_TRUE(put_bodies().empty());
    // The two are the reads of the templates and of the settings.
    EXPECT_EQ(service.request_count(), 2u);
}

TEST_F(InstructionCommands, TheLocalCopyMovesToTheServiceOnceWhenTheServiceHasNone)
{
    struct Case {
        Json service_held;
        Json local_apply;
        Json local_ids;
        // The PUT of the migration; null for none.
        Json sent;
        char const* answer;
    };
    Case const cases[] = {
        { settings(false, {}), Json(true), Json::array(), settings(true, {}), R"({"apply_instructions":true,"active_template_ids":[]})" },
        { settings(false, {}), Json(false), Json::array(), nullptr, R"({"apply_instructions":false,"active_template_ids":[]})" },
        // The local ids are cleaned against the service's templates first.
        { settings(false, {}), Json(false), Json::array({ 9, 2, "3", 2, 1 }), settings(false, { 2, 1 }), R"({"apply_instructions":false,"active_template_ids":[2,1]})" },
        { settings(false, {}), Json(false), Json::array({ 9 }), nullptr, R"({"apply_instructions":false,"active_template_ids":[]})" },
        // The service's own settings win over the local copy.
        { settings(true, {}), Json(true), Json::array({ 1 }), nullptr, R"({"apply_instructions":true,"active_template_ids":[]})" },
    };
    for (auto const& c : cases) {
        app.store().remove(settings::keys::instruction_settings_backend_migrated);
        store_locally(c.local_apply, c.local_ids);
        service.clear_requests();
        serve_settings(c.service_held);
        auto reply = app.invoke("get_instruction_settings");
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value.dump(), c.answer) << c.local_ids.dump();
        EXPECT_EQ(put_bodies(), c.sent.is_null() ? std::vector<Json> {} : std::vector<Json> { c.sent }) << c.local_ids.dump();
        EXPECT_TRUE(migrated()) << c.local_ids.dump();

        // Once migrated, the local copy is never sent again.
        service.clear_requests();
        ASSERT_TRUE(app.invoke("get_instruction_settings").ok);
        EXPECT_TRUE(put_bodies().empty());
    }
}

TEST_F(InstructionCommands, ARefusedMigrationLeavesTheFlagUnset)
{
    testing::LogCapture logs;
    store_locally(Json(true), Json::array({ 2 }));
    serve_settings(settings(false, {}));
    service.on("PUT", "/me/instruction-settings", ScriptedAnswer::text("no", 500));
    auto reply = app.invoke("get_instruction_settings");
    EXPECT_EQ(reply.value, R"({"message":"no","request_id":null,"status":500,"type":"backend_response"})");
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend set_instruction_settings failed status=500 Internal Server Error body_len=2"));
    EXPECT_EQ(put_bodies(), std::vector<Json> { settings(true, { 2 }) });
    EXPECT_FALSE(app.store().has(settings::keys::instruction_settings_backend_migrated));

    service.on("GET", "/me/instruction-settings", ScriptedAnswer::text("", 401));
    EXPECT_FALSE(app.invoke("get_instruction_settings").ok);
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend get_instruction_settings failed status=401 Unauthorized body_len=0"));
    EXPECT_FALSE(app.store().has(settings::keys::instruction_settings_backend_migrated));
}

TEST_F(InstructionCommands, SettingsAnswersOfAnotherShapeAnswerTheReaderText)
{
    serve_settings(Json { { "apply_instructions", true } });
    EXPECT_EQ(app.invoke("get_instruction_settings").value, "missing field `active_template_ids`");

    service.on("PUT", "/me/instruction-settings", ScriptedAnswer::json({ { "apply_instructions", "on" }, { "active_template_ids", Json::array() } }));
    EXPECT_EQ(app.invoke("set_instruction_settings", Json { { "settings", settings(true, {}) } }).value, "invalid type: string \"on\", expected a boolean");
    EXPECT_FALSE(app.store().has(settings::keys::instruction_settings_backend_migrated));
}

TEST_F(InstructionCommands, SettingSendsTheSettingsAsGivenAndMarksTheMigration)
{
    store_locally(Json(false), Json::array({ 1 }));
    service.on("PUT", "/me/instruction-settings", ScriptedAnswer::json(settings(true, { 4 })));
    Json given = settings(true, { 9, 9, 1, 2, 3, 4, 5 });
    auto reply = app.invoke("set_instruction_settings", Json { { "settings", given } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"apply_instructions":true,"active_template_ids":[4]})");
    EXPECT_EQ(put_bodies(), std::vector<Json> { given });
    EXPECT_EQ(service.request_count(), 1u);
    EXPECT_TRUE(migrated());
    // Outside mock-service mode the local copy is left as it was.
    EXPECT_EQ(app.store().get(settings::keys::instruction_apply), Json(false));
    EXPECT_EQ(app.store().get(settings::keys::instruction_active_template_ids), Json::array({ 1 }));

    app.store().remove(settings::keys::instruction_settings_backend_migrated);
    service.on("PUT", "/me/instruction-settings", ScriptedAnswer::text("", 422));
    EXPECT_FALSE(app.invoke("set_instruction_settings", Json { { "settings", given } }).ok);
    EXPECT_FALSE(app.store().has(settings::keys::instruction_settings_backend_migrated));
}

TEST_F(InstructionCommands, MockServiceModeKeepsSettingsLocallyAndSendsNothing)
{
    state->mock_backend = true;
    testing::LogCapture logs;
    Json six = settings(true, { 1, 2, 3, 4, 5, 6 });
    auto stored = app.invoke("set_instruction_settings", Json { { "settings", six } });
    ASSERT_TRUE(stored.ok) << stored.value.dump();
    EXPECT_EQ(stored.value.dump(), R"({"apply_instructions":true,"active_template_ids":[1,2,3,4,5,6]})");
    EXPECT_EQ(app.store().get(settings::keys::instruction_active_template_ids), Json::array({ 1, 2, 3, 4, 5, 6 }));
    EXPECT_FALSE(app.store().has_unsaved_changes());
    auto read = app.invoke("get_instruction_settings");
    EXPECT_EQ(read.value.dump(), stored.value.dump());
    EXPECT_FALSE(app.store().has(settings::keys::instruction_settings_backend_migrated));

    std::pair<char const*, Json> const cases[] = {
        { "backend_list_instruction_templates", Json::object() },
        { "backend_create_instruction_template", Json { { "name", "Names" }, { "scope", "global" }, { "content", "c" } } },
        { "backend_update_instruction_template", Json { { "templateId", 41 } } },
        { "backend_delete_instruction_template", Json { { "templateId", 41 } } },
    };
    char const* const answers[] = { "[]", R"({"id":1,"mock":true})", R"({"id":41,"mock":true})", R"({"id":41,"mock":true,"status":"inactive"})" };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto reply = app.invoke(cases[i].first, cases[i].second);
        ASSERT_TRUE(reply.ok) << cases[i].first;
        EXPECT_EQ(reply.value.dump(), answers[i]) << cases[i].first;
    }
    for (auto line : { "backend_list_instruction_templates requested", "backend_create_instruction_template requested name=Names",
             "backend_update_instruction_template requested id=41", "backend_delete_instruction_template requested id=41" })
        EXPECT_TRUE(logs.contains(logging::Level::Debug, "app_lib::commands", line)) << line;
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_EQ(service.accepted_connections(), 0u);
}

// With neither key in the store, the read answers defaults instead of failing on a missing value.
TEST_F(InstructionCommands, MockServiceModeReadsAnUnsetLocalCopyAsNothingApplied)
{
    state->mock_backend = true;
    auto read = app.invoke("get_instruction_settings");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.dump(), R"({"apply_instructions":false,"active_template_ids":[]})");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(InstructionCommands, StoreFailuresAnswerTheStoreErrorText)
{
    // A folder where the store file belongs can be neither read nor replaced.
    std::filesystem::path const store_path = app.app().storage_paths().store_path;
    // Must happen before the store is first used, so that loading is what fails. The test below
    // opens the store first and thereby makes saving fail instead.
    std::filesystem::create_directories(store_path);
    serve_settings(settings(false, {}));
    auto read = app.invoke("get_instruction_settings");
    ASSERT_FALSE(read.ok);
    EXPECT_NE(read.value.get<std::string>().find("failed to read settings store"), std::string::npos) << read.value.dump();

    // Reading now bypasses the service, so the store is the only thing left that can fail.
    state->mock_backend = true;
    auto stored = app.invoke("set_instruction_settings", Json { { "settings", settings(true, { 1 }) } });
    ASSERT_FALSE(stored.ok);
    EXPECT_NE(stored.value.get<std::string>().find("murmaline-store.json"), std::string::npos) << stored.value.dump();
    // Unlike the read through the service above, this one answers the defaults when the store
    // cannot be read, and it does not show the settings whose saving has just failed.
    auto mock_read = app.invoke("get_instruction_settings");
    ASSERT_TRUE(mock_read.ok);
    EXPECT_EQ(mock_read.value.dump(), R"({"apply_instructions":false,"active_template_ids":[]})");
}

// The PUT comes before the flag is saved, so an error reply does not mean that the service kept
// its old settings.
TEST_F(InstructionCommands, AnUnsavableFlagFailsTheCommandAfterTheServiceAccepted)
{
    std::filesystem::path const store_path = app.app().storage_paths().store_path;
    (void)app.store();
    // The store was loaded by the line above while its path was still free. From here on only
    // writing it can fail.
    std::filesystem::create_directories(store_path);
    service.on("PUT", "/me/instruction-settings", ScriptedAnswer::json(settings(true, {})));
    auto reply = app.invoke("set_instruction_settings", Json { { "settings", settings(true, {}) } });
    ASSERT_FALSE(reply.ok);
    EXPECT_NE(reply.value.get<std::string>().find("murmaline-store.json"), std::string::npos) << reply.value.dump();
    // The request went out once and was accepted; the failed save leads to no second attempt.
    EXPECT_EQ(service.request_count("PUT", "/me/instruction-settings"), 1u);
    std::filesystem::remove(store_path);
}

// Sends requests through the client directly, without any command. The canned answers must
// therefore come from the request layer and not just from the commands.
TEST_F(InstructionCommands, CannedServiceAnswersInstructionRequestsOfAnyCaller)
{
    state->mock_backend = true;
    auto client = backend::clone_backend_client(*state);
    auto templates = backend::backend_json_request(client, backend::HttpMethod::Get, "/me/instruction-templates");
    ASSERT_TRUE(templates);
    EXPECT_EQ(templates->dump(), "[]");
    auto updated = backend::backend_json_request(client, backend::HttpMethod::Put, "/me/instruction-templates/33", Json::object());
    ASSERT_TRUE(updated);
    // The id is taken from the path, 33 here, as the body is an empty object.
    EXPECT_EQ(updated->dump(), R"({"id":33,"mock":true})");
    auto read = backend::backend_json_request(client, backend::HttpMethod::Get, "/me/instruction-settings");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, settings(false, {}));
    auto written = backend::backend_json_request(client, backend::HttpMethod::Put, "/me/instruction-settings", settings(true, { 2 }));
    ASSERT_TRUE(written);
    // A write answers the settings it was sent, as the scripted PUT of the fixture does.
    EXPECT_EQ(*written, settings(true, { 2 }));
    EXPECT_EQ(service.request_count(), 0u);
}

}
}
