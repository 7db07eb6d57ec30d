/*
 * Invokes the commands that edit the user's vocabulary and the held dictation session, then checks
 * the requests, the replies and the session left behind. The vocabulary commands pass the
 * service's answer through. The dictation commands work on the session in the state's slot:
 * temporary terms are merged locally, while permanent ones go to the service and the session is
 * then reloaded. Which endpoint reloads it depends on whether the held session is the idle one or
 * belongs to a recording. In mock mode both kinds work without sending anything.
 */
#include "backend/backend_client.h"
#include "lib/app_state.h"
#include "services/context_session_slot.h"
#include "services/context_vocabulary.h"
#include "services/dictation_context_session.h"
#include "support/local_service.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

// Stands for a running recording in these tests; a session outside a recording has the id "idle"
// instead.
constexpr char const* workflow = "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";
// Compared as dumped text, so the key order counts as well as the values.
constexpr char const* canned_vocabulary = R"({"settings":{"enabled":false,"mode":"review"},"state":{"active_document":null,"terms":[],"version":0},"updated_at":null})";

// The settings are fixed to "automatic". idle_session sets no mode, so finding that value in a
// reply shows that the session was rebuilt from this answer.
Json vocabulary_with(Json terms)
{
    return { { "settings", { { "enabled", true }, { "mode", "automatic" } } }, { "state", { { "terms", std::move(terms) } } } };
}

class ContextTermCommands : public ::testing::Test {
protected:
    // The client is built without a session or workflow, so a workflow header seen on a request
    // must have been added for that call.
    ContextTermCommands()
    {
        state = app.register_state();
        backend::replace_backend_client(*state, backend::backend_client_new(service.url(), "configured-key"));
    }

    // Writes straight into the slot and bypasses the commands. No event is published by this, so
    // the tests can count the events of the command alone.
    void hold(DictationContextSession session) { state->dictation_context_session.set(std::make_shared<DictationContextSession>(std::move(session))); }

    // The id "idle" makes a permanent change reload from /me/context. The term p-1 gives the tests
    // something to delete and something for "helm" to collide with.
    static DictationContextSession idle_session()
    {
        DictationContextSession session;
        session.workflow_id = "idle";
        session.status = "ready";
        session.permanent_terms = { { "p-1", "Helm", "term", "permanent", "included" } };
        return session;
    }

    // Carries a real workflow id, so a permanent change reloads it from the session endpoint. Its
    // one term is detected and proposed, which sets it apart from terms added by hand.
    static DictationContextSession recording_session()
    {
        DictationContextSession session;
        session.workflow_id = workflow;
        session.status = "ready";
        session.transient_terms = { { "t-1", "Argo", "term", "detected", "proposed" } };
        return session;
    }

    // Uses the target, not the path, so that percent-encoding stays visible in the comparison.
    std::vector<std::string> request_lines()
    {
        std::vector<std::string> lines;
        for (auto const& request : service.requests())
            lines.push_back(request.method + " " + request.target);
        return lines;
    }

    // A null payload is listed as "null", which keeps a cleared session in the sequence instead of
    // failing on the missing workflow_id.
    std::vector<std::string> published_workflows()
    {
        std::vector<std::string> workflows;
        for (auto const& event : app.shell().events_named("dictation_context_session"))
            workflows.push_back(event.payload.is_null() ? "null" : event.payload["workflow_id"].get<std::string>());
        return workflows;
    }

    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

TEST_F(ContextTermCommands, VocabularyCommandsSendTheirRequestsAndPassTheAnswerThrough)
{
    struct Case {
        char const* command;
        Json args;
        char const* method;
        char const* target;
        char const* body;
    };
    // The values reach the service uncleaned: double spaces and case duplicates stay. An id is
    // escaped into one path segment, so "a/b c?d" becomes "a%2Fb%20c%3Fd" and cannot open a new
    // segment or start a query. The status is matched exactly: "accepted" goes to accept, while
    // "Accepted", with its capital, goes to reject. An empty id list is still sent.
    Case const cases[] = {
        { "get_context_vocabulary", Json::object(), "GET", "/me/context", "" },
        { "add_context_terms", { { "values", { " Kube  Ctl ", "kube ctl" } }, { "kind", "phrase" } }, "POST", "/me/context/terms", R"({"kind":"phrase","values":[" Kube  Ctl ","kube ctl"]})" },
        { "delete_context_term", { { "termId", "term-7" } }, "DELETE", "/me/context/terms/term-7", "" },
        { "delete_context_term", { { "termId", "a/b c?d" } }, "DELETE", "/me/context/terms/a%2Fb%20c%3Fd", "" },
        { "set_context_term_status", { { "ids", { "1", "2" } }, { "status", "accepted" } }, "POST", "/me/context/terms/accept", R"({"ids":["1","2"]})" },
        { "set_context_term_status", { { "ids", { "3" } }, { "status", "Accepted" } }, "POST", "/me/context/terms/reject", R"({"ids":["3"]})" },
        { "set_context_term_status", { { "ids", Json::array() }, { "status", "rejected" } }, "POST", "/me/context/terms/reject", R"({"ids":[]})" },
        { "set_context_settings", { { "enabled", true }, { "mode", "manual" } }, "PUT", "/me/context/settings", R"({"enabled":true,"mode":"manual"})" },
    };
    for (auto const& c : cases) {
        Json answer = { { "answered", c.target } };
        // The wildcard serves the paths below /me/context and the second rule the vocabulary
        // itself. Both are set again for each case, so that the answer names that case's target.
        service.on(c.method, "/me/context/**", ScriptedAnswer::json(answer));
        service.on(c.method, "/me/context", ScriptedAnswer::json(answer));
        // Without this the requests of earlier cases would break the count of exactly one below.
        service.clear_requests();
        auto reply = app.invoke(c.command, c.args);
        ASSERT_TRUE(reply.ok) << c.command << " " << reply.value.dump();
        // Comparing the dumped text also catches a changed field order.
        EXPECT_EQ(reply.value.dump(), answer.dump()) << c.command;
        ASSERT_EQ(service.request_count(), 1u) << c.command;
        auto request = service.last_request().value();
        EXPECT_EQ(request.method, c.method) << c.command;
        EXPECT_EQ(request.target, c.target) << c.command;
        EXPECT_EQ(request.body, c.body) << c.command;
        EXPECT_EQ(request.header("x-api-key"), "configured-key") << c.command;
        EXPECT_EQ(request.header_count("x-workflow-id"), 0u) << c.command;
    }
}

// An error status becomes an error reply, while a successful answer without a body becomes an
// empty object, whether the status is 204 or 200.
TEST_F(ContextTermCommands, VocabularyFailuresAndEmptyAnswers)
{
    service.on("GET", "/me/context", ScriptedAnswer::json({ { "detail", "Unauthorized" } }, 401));
    service.on("PUT", "/me/context/settings", ScriptedAnswer::empty(204));
    service.on("POST", "/me/context/terms", ScriptedAnswer::text("", 200));
    service.on("DELETE", "/me/context/terms/*", ScriptedAnswer::empty(204));

    auto denied = app.invoke("get_context_vocabulary");
    EXPECT_FALSE(denied.ok);
    // The error is a string that contains JSON, not a JSON object, so a caller has to parse it to
    // reach the status.
    EXPECT_EQ(denied.value, R"({"message":"Unauthorized","request_id":null,"status":401,"type":"backend_response"})");
    EXPECT_EQ(app.invoke("set_context_settings", { { "enabled", false }, { "mode", "review" } }).value, OrderedJson::object());
    EXPECT_EQ(app.invoke("add_context_terms", { { "values", { "x" } }, { "kind", "term" } }).value, OrderedJson::object());
    EXPECT_EQ(app.invoke("delete_context_term", { { "termId", "t" } }).value, OrderedJson::object());
}

TEST_F(ContextTermCommands, TermIdsThatAreNotOneSegmentAreRefusedBeforeSending)
{
    // An empty id would leave the path ending at the collection, and "." and ".." are relative
    // segments that URL handling may resolve away. Escaping does not help with these, so they are
    // refused before a request is built.
    for (auto const* id : { "", ".", ".." }) {
        auto reply = app.invoke("delete_context_term", { { "termId", id } });
        EXPECT_FALSE(reply.ok) << id;
        EXPECT_EQ(reply.value, "invalid context term id") << id;
    }
    // A session is held first so that the refusal comes from the id and not from a missing
    // session.
    hold(idle_session());
    EXPECT_EQ(app.invoke("delete_dictation_permanent_context_term", { { "termId", ".." } }).value, "invalid context term id");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ContextTermCommands, ArgumentsAreCheckedFirst)
{
    auto missing = app.invoke("add_context_terms", { { "kind", "term" } });
    EXPECT_EQ(missing.value, "command add_context_terms missing required key values");
    // The string "yes" is not converted to a boolean, and the error names the argument at fault.
    auto mistyped = app.invoke("set_context_settings", { { "enabled", "yes" }, { "mode", "review" } });
    EXPECT_FALSE(mistyped.ok);
    EXPECT_TRUE(mistyped.value.get<std::string>().starts_with("invalid args `enabled` for command `set_context_settings`")) << mistyped.value.dump();
    // Mock mode must not hide a bad call: the missing key is reported before the canned answer is
    // considered.
    state->mock_backend = true;
    EXPECT_EQ(app.invoke("delete_context_term", Json::object()).value, "command delete_context_term missing required key termId");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ContextTermCommands, MockServiceAnswersTheCannedVocabularyWithoutSending)
{
    state->mock_backend = true;
    // The changes are not remembered in mock mode. Adding, deleting and switching settings all
    // answer the same fixed vocabulary, with no terms and enabled false.
    std::pair<char const*, Json> const calls[] = {
        { "get_context_vocabulary", Json::object() },
        { "add_context_terms", { { "values", { "x" } }, { "kind", "term" } } },
        { "delete_context_term", { { "termId", "t" } } },
        { "set_context_term_status", { { "ids", { "1" } }, { "status", "accepted" } } },
        { "set_context_settings", { { "enabled", true }, { "mode", "manual" } } },
    };
    for (auto const& [command, args] : calls) {
        auto reply = app.invoke(command, args);
        ASSERT_TRUE(reply.ok) << command;
        EXPECT_EQ(reply.value.dump(), canned_vocabulary) << command;
    }
    // A request that reaches the client anyway is answered in the process.
    auto client = backend::clone_backend_client(*state);
    // These calls skip the commands and use the request functions directly. The client was cloned
    // after mock mode was switched on and still has the local service's address, so the zero count
    // below covers them too.
    EXPECT_EQ(get_me_context(client)->dump(), canned_vocabulary);
    EXPECT_EQ(post_context_terms(client, { "x" }, "term")->dump(), canned_vocabulary);
    EXPECT_EQ(post_context_term_status(client, { "1" }, "rejected")->dump(), canned_vocabulary);
    EXPECT_EQ(put_context_settings(client, true, "manual")->dump(), canned_vocabulary);
    EXPECT_EQ(delete_context_term_request(client, "t 1")->dump(), canned_vocabulary);
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ContextTermCommands, TemporaryTermsJoinTheHeldSessionWithoutARequest)
{
    hold(recording_session());
    // Of four values one is new. "Kube  Ctl" is cleaned to "Kube Ctl", "kube ctl" repeats it when
    // case is ignored, "ARGO" repeats the held "Argo", and the blank one is dropped. With the term
    // already held that makes two.
    auto reply = app.invoke("add_dictation_context_terms", { { "values", { "Kube  Ctl", "kube ctl", "ARGO", "  " } }, { "scope", "temporary" } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(service.request_count(), 0u);
    auto const& terms = reply.value["transient_terms"];
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1]["value"], "Kube Ctl");
    // A term added by hand counts as included at once, unlike the detected one, which is only
    // proposed.
    EXPECT_EQ(terms[1]["source"], "manual");
    EXPECT_EQ(terms[1]["status"], "included");
    // The answer keeps the record's field order; the event has sorted keys.
    EXPECT_EQ(reply.value.begin().key(), "workflow_id");
    // One command publishes one event, however many values it was given.
    EXPECT_EQ(published_workflows(), (std::vector<std::string> { workflow }));
    EXPECT_EQ(app.shell().events_named("dictation_context_session").back().payload.begin().key(), "enabled");
    EXPECT_EQ(current_context_session(*state)->transient_terms.size(), 2u);
}

TEST_F(ContextTermCommands, PermanentTermsInMockModeStayLocal)
{
    state->mock_backend = true;
    hold(idle_session());
    // "helm" matches the held "Helm" when case is ignored, so only "Flux" is added and the list
    // grows from one to two.
    auto reply = app.invoke("add_dictation_context_terms", { { "values", { "Flux", "helm" } }, { "scope", "permanent" } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    ASSERT_EQ(reply.value["permanent_terms"].size(), 2u);
    EXPECT_EQ(reply.value["permanent_terms"][1]["value"], "Flux");
    EXPECT_EQ(reply.value["permanent_terms"][1]["source"], "permanent");

    // Builds on the session left by the add above: removing p-1 must leave just "Flux".
    auto removed = app.invoke("delete_dictation_permanent_context_term", { { "termId", "p-1" } });
    ASSERT_TRUE(removed.ok) << removed.value.dump();
    ASSERT_EQ(removed.value["permanent_terms"].size(), 1u);
    EXPECT_EQ(removed.value["permanent_terms"][0]["value"], "Flux");
    EXPECT_EQ(service.request_count(), 0u);
}

// A permanent change is sent first and the session is read back afterwards, so the reply shows the
// service's ids and its own decision about duplicates.
TEST_F(ContextTermCommands, PermanentTermOutsideARecordingReloadsTheIdleSession)
{
    hold(idle_session());
    service.on("POST", "/me/context/terms", ScriptedAnswer::json({ { "ok", true } }));
    // Only one "Flux CD" comes back although two spellings are sent, so two permanent terms in the
    // reply are the service's list and not a local merge.
    service.on("GET", "/me/context",
        ScriptedAnswer::json(vocabulary_with(Json::parse(R"([{"id":"p-1","value":"Helm","scope":"personal","status":"accepted"},
            {"id":"p-2","value":"Flux CD","scope":"personal","status":"accepted"}])"))));
    auto reply = app.invoke("add_dictation_context_terms", { { "values", { " Flux   CD ", "flux cd" } }, { "scope", "permanent" } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(request_lines(), (std::vector<std::string> { "POST /me/context/terms", "GET /me/context" }));
    // Cleaned, in order, duplicates kept for the service to decide.
    EXPECT_EQ(service.requests("POST", "/me/context/terms").front().body, R"({"kind":"term","values":["Flux CD","flux cd"]})");
    EXPECT_EQ(reply.value["workflow_id"], "idle");
    // Comes from the reloaded settings and shows that more than the term list was replaced.
    EXPECT_EQ(reply.value["mode"], "automatic");
    ASSERT_EQ(reply.value["permanent_terms"].size(), 2u);
    EXPECT_EQ(reply.value["permanent_terms"][1]["id"], "p-2");
}

TEST_F(ContextTermCommands, PermanentTermDuringARecordingRefreshesItsSession)
{
    hold(recording_session());
    service.on("POST", "/me/context/terms", ScriptedAnswer::json(Json::object()));
    // The answer has no settings and no transient terms; a reload must cope with those fields
    // being absent.
    service.on("GET", "/transcriptions/context/session",
        ScriptedAnswer::json({ { "workflow_id", workflow }, { "status", "ready" }, { "permanent_terms", Json::parse(R"([{"id":"p-9","value":"Flux"}])") } }));
    auto reply = app.invoke("add_dictation_context_terms", { { "values", { "Flux" } }, { "scope", "permanent" } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(request_lines(), (std::vector<std::string> { "POST /me/context/terms", "GET /transcriptions/context/session" }));
    // The fixture's client has no workflow of its own, so the refresh has to add the held
    // session's id to this request.
    EXPECT_EQ(service.requests("GET", "/transcriptions/context/session").front().header("x-workflow-id"), workflow);
    EXPECT_EQ(reply.value["workflow_id"], workflow);
    EXPECT_EQ(reply.value["permanent_terms"][0]["id"], "p-9");

    // The removal is answered without a body, which still counts as success and must trigger the
    // refresh. The space in "p 9" is escaped as %20.
    service.on("DELETE", "/me/context/terms/*", ScriptedAnswer::empty(204));
    service.clear_requests();
    auto removed = app.invoke("delete_dictation_permanent_context_term", { { "termId", "p 9" } });
    ASSERT_TRUE(removed.ok) << removed.value.dump();
    EXPECT_EQ(request_lines(), (std::vector<std::string> { "DELETE /me/context/terms/p%209", "GET /transcriptions/context/session" }));
}

// The session may change only after the service has accepted the change. On failure there is no
// local edit, no reload and no event.
TEST_F(ContextTermCommands, FailedServiceChangesLeaveTheSessionAlone)
{
    hold(idle_session());
    service.on("POST", "/me/context/terms", ScriptedAnswer::json({ { "detail", "nope" } }, 422));
    // The connection is dropped without an answer, so there is no HTTP status to report and the
    // error has a different type from a refused request.
    service.on("DELETE", "/me/context/terms/*", ScriptedAnswer::closed());
    auto added = app.invoke("add_dictation_context_terms", { { "values", { "Flux" } }, { "scope", "permanent" } });
    EXPECT_EQ(added.value, R"({"message":"nope","request_id":null,"status":422,"type":"backend_response"})");
    auto removed = app.invoke("delete_dictation_permanent_context_term", { { "termId", "p-1" } });
    EXPECT_FALSE(removed.ok);
    // Only the type is checked, because the message text comes from the transport.
    EXPECT_TRUE(removed.value.get<std::string>().find(R"("type":"request_error")") != std::string::npos) << removed.value.dump();
    // Compares the whole session, so a half-applied change to a field other than the terms would
    // show up as well.
    EXPECT_EQ(*current_context_session(*state), idle_session());
    EXPECT_EQ(service.requests("GET", "/me/context").size(), 0u);
    EXPECT_TRUE(published_workflows().empty());
}

TEST_F(ContextTermCommands, SessionCommandRefusals)
{
    struct Case {
        char const* command;
        Json args;
        char const* error;
    };
    // The rows also fix the order of the checks. No session is held, yet blank values are reported
    // as missing terms, so the values are checked before the session. An empty list with the scope
    // "bogus" also reports the terms, so they come before the scope. "Permanent" is reported as a
    // bad scope, so the scope comes before the session and its case matters.
    Case const cases[] = {
        { "add_dictation_context_terms", { { "values", { "x" } }, { "scope", "temporary" } }, "no active dictation context session" },
        { "add_dictation_context_terms", { { "values", { "x" } }, { "scope", "permanent" } }, "no active dictation context session" },
        { "delete_dictation_permanent_context_term", { { "termId", "p-1" } }, "no active dictation context session" },
        { "add_dictation_context_terms", { { "values", { " ", "\t" } }, { "scope", "temporary" } }, "at least one context term is required" },
        { "add_dictation_context_terms", { { "values", Json::array() }, { "scope", "bogus" } }, "at least one context term is required" },
        { "add_dictation_context_terms", { { "values", { "x" } }, { "scope", "Permanent" } }, "invalid dictation context scope" },
    };
    for (auto const& c : cases) {
        auto reply = app.invoke(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(reply.value, c.error) << c.command << " " << c.args.dump();
    }
    EXPECT_EQ(service.request_count(), 0u);
}

}
}
