/*
 * Covers the single slot in the app state that holds the current dictation context session.
 * Sessions enter it by a reset for a workflow, by merging a service answer, or as an idle session
 * built from the vocabulary, and changes are published as dictation_context_session events. Most
 * operations name a workflow and leave the slot alone when it belongs to another one. The tests
 * read both the slot and the published payloads, because a change must show in each.
 */
#include "services/context_session_slot.h"

#include "lib/app_state.h"
#include "services/context_service_client.h"
#include "services/context_session_refresh.h"
#include "support/fake_context_service.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::testing {
namespace {

using services::ContextMethod;

class ContextSessionSlotTest : public ::testing::Test {
protected:
    void SetUp() override { state = app.register_state(); }

    // Collects the payloads in order of emission and checks along the way that the events go to
    // all windows. Tests that count from a certain point call clear_events first.
    std::vector<OrderedJson> published()
    {
        std::vector<OrderedJson> payloads;
        for (auto const& event : app.shell().events_named("dictation_context_session")) {
            EXPECT_EQ(event.target, "*");
            payloads.push_back(event.payload);
        }
        return payloads;
    }

    // A well-formed ready answer. It has no permanent terms, so the merge must cope without that
    // key.
    Json session_answer(std::string const& workflow_id, Json transient = Json::array())
    {
        return { { "workflow_id", workflow_id }, { "status", "ready" }, { "transient_terms", std::move(transient) } };
    }

    // Sets the recording and the context slot to the same workflow id. A refresh takes the id from
    // the recording, and the answer has to match the slot to be merged.
    void start_recording(std::string const& workflow_id)
    {
        recording_operations::RecordingSession recording;
        recording.workflow_id = workflow_id;
        state->recording_session.set(recording);
        services::reset_context_session(app.app(), *state, workflow_id);
    }

    TestApp app;
    std::shared_ptr<lib::AppState> state;
    FakeContextService service;
};

TEST_F(ContextSessionSlotTest, RecordingSessionOpensMergesFreezesAndClears)
{
    services::reset_context_session(app.app(), *state, "wf-1");
    auto merged = services::parse_context_session(app.app(), *state,
        session_answer("wf-1", Json::parse(R"([{"id":"d","value":"Alpha","status":"included"},{"id":"e","value":"Beta"}])")));
    ASSERT_TRUE(merged);
    // Beta has no status and is left out: a term must be marked included to be frozen.
    EXPECT_EQ(services::context_values_to_freeze(*state, "wf-1"), std::vector<std::string> { "Alpha" });
    EXPECT_TRUE(services::context_values_to_freeze(*state, "wf-other").empty());

    services::mark_context_session_frozen(app.app(), *state, "wf-1");
    EXPECT_EQ(services::current_context_session(*state)->status, "frozen");
    // A late cleanup for another workflow must not close the current session.
    services::clear_context_session_for_workflow(app.app(), *state, "wf-other");
    EXPECT_TRUE(services::current_context_session(*state));
    services::clear_context_session_for_workflow(app.app(), *state, "wf-1");
    EXPECT_FALSE(services::current_context_session(*state));

    auto payloads = published();
    // Reset, merge, freeze and the matching clear publish once each. The clear for wf-other adds
    // no event.
    ASSERT_EQ(payloads.size(), 4u);
    EXPECT_EQ(payloads[0].dump(), R"({"enabled":false,"mode":"review","permanent_terms":[],"status":"pending","transient_terms":[],"workflow_id":"wf-1"})");
    EXPECT_EQ(payloads[1]["status"], "ready");
    EXPECT_EQ(payloads[2]["status"], "frozen");
    // A null payload tells listeners that there is no session any more.
    EXPECT_TRUE(payloads[3].is_null());
}

TEST_F(ContextSessionSlotTest, AnswersForAnotherWorkflowOrUnreadableAreDropped)
{
    services::reset_context_session(app.app(), *state, "wf-a");
    // Drops the event of the reset, so that the empty list below speaks for the two refused
    // answers.
    app.shell().clear_events();

    EXPECT_FALSE(services::parse_context_session(app.app(), *state, session_answer("wf-b")));
    // The workflow matches here, but the answer has no status and cannot be read as a session.
    EXPECT_FALSE(services::parse_context_session(app.app(), *state, Json::parse(R"({"workflow_id":"wf-a"})")));
    EXPECT_EQ(services::current_context_session(*state)->status, "pending");
    EXPECT_TRUE(published().empty());

    // The GET itself succeeds. The refresh fails because the answer names another workflow and is
    // dropped.
    service.answer(ContextMethod::Get, services::context_session_path, session_answer("wf-b"));
    auto refreshed = services::refresh_context_session(app.app(), *state, service, "wf-a");
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), "dictation context session is no longer active");
}

TEST_F(ContextSessionSlotTest, TermStatusChangesTransientTermsOnly)
{
    services::reset_context_session(app.app(), *state, "wf");
    services::parse_context_session(app.app(), *state, Json {
        { "workflow_id", "wf" }, { "status", "ready" },
        { "permanent_terms", Json::parse(R"([{"id":"p","value":"Perm","source":"permanent","status":"included"}])") },
        { "transient_terms", Json::parse(R"([{"id":"a","value":"A"},{"id":"b","value":"B"}])") },
    });
    app.shell().clear_events();

    // The list mixes a transient id, a permanent one and one that does not exist. Ids without a
    // transient term are skipped without failing the call.
    auto updated = services::set_dictation_context_term_status(app.app(), *state, { "b", "p", "unknown" }, "excluded");
    ASSERT_TRUE(updated);
    // The answer gave this term no status, so it shows the default.
    EXPECT_EQ(updated->transient_terms[0].status, "proposed");
    EXPECT_EQ(updated->transient_terms[1].status, "excluded");
    EXPECT_EQ(updated->permanent_terms[0].status, "included");
    // One event for the whole call, not one per id.
    EXPECT_EQ(published().size(), 1u);

    // An id that only a permanent term has changes nothing but still publishes.
    ASSERT_TRUE(services::set_dictation_context_term_status(app.app(), *state, { "p" }, "proposed"));
    EXPECT_EQ(published().size(), 2u);

    // Accepted is a vocabulary status and not one a context term can take. Included, excluded and
    // proposed are used in this test.
    auto refused = services::set_dictation_context_term_status(app.app(), *state, { "a" }, "accepted");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid dictation context term status");
    services::clear_context_session_for_workflow(app.app(), *state, "wf");
    // The status is valid this time, so the error comes from the empty slot.
    auto missing = services::set_dictation_context_term_status(app.app(), *state, { "a" }, "included");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no active dictation context session");
}

TEST_F(ContextSessionSlotTest, IdleSessionComesFromThePersonalAcceptedVocabulary)
{
    Json terms = Json::array();
    // A numeric id is not taken over. The term gets an id made from its value, lower-cased and
    // with runs of spaces reduced to one: permanent-numeric id.
    terms.push_back({ { "id", 17 }, { "value", "  Numeric  Id " }, { "scope", "personal" }, { "status", "accepted" } });
    // Equals the term above once case and spacing are evened out, so the first one wins and this
    // one is dropped.
    terms.push_back({ { "id", "dup" }, { "value", "numeric id" }, { "scope", "personal" }, { "status", "accepted" } });
    terms.push_back({ { "id", "blank" }, { "value", "   " }, { "scope", "personal" }, { "status", "accepted" } });
    // Being accepted is not enough, the scope must be personal as well. The next entry fails the
    // other way round, on its status.
    terms.push_back({ { "id", "team" }, { "value", "Team" }, { "scope", "team" }, { "status", "accepted" } });
    terms.push_back({ { "id", "pending" }, { "value", "Later" }, { "scope", "personal" }, { "status", "proposed" } });
    terms.push_back({ { "id", "kinded" }, { "value", "Acme" }, { "scope", "personal" }, { "status", "accepted" }, { "kind", "name" } });
    // Together with the two usable terms above this gives 102 candidates, more than the limit of
    // 80.
    for (int i = 0; i < 100; ++i)
        terms.push_back({ { "id", "t" + std::to_string(i) }, { "value", "term " + std::to_string(i) }, { "scope", "personal" }, { "status", "accepted" } });
    Json vocabulary { { "settings", { { "enabled", true }, { "mode", "automatic" } } }, { "state", { { "terms", terms } } } };

    auto idle = services::idle_context_session_from_vocabulary(vocabulary, {});

    EXPECT_EQ(idle.workflow_id, "idle");
    EXPECT_EQ(idle.status, "ready");
    EXPECT_TRUE(idle.enabled);
    EXPECT_EQ(idle.mode, "automatic");
    ASSERT_EQ(idle.permanent_terms.size(), 80u);
    EXPECT_EQ(idle.permanent_terms[0].id, "permanent-numeric id");
    // Outer spaces are trimmed but the double space inside stays. The evened-out form serves for
    // comparing and for the id.
    EXPECT_EQ(idle.permanent_terms[0].value, "Numeric  Id");
    EXPECT_EQ(idle.permanent_terms[0].source, "permanent");
    EXPECT_EQ(idle.permanent_terms[0].status, "included");
    EXPECT_EQ(idle.permanent_terms[1].id, "kinded");
    EXPECT_EQ(idle.permanent_terms[1].kind, "name");
    // Positions 0 and 1 hold the numeric id term and Acme, so term 0 sits at 2 and term 77 at 79,
    // the last place.
    EXPECT_EQ(idle.permanent_terms[79].value, "term 77");

    // A string is not accepted as true and an unknown mode is not passed on; both fall back to the
    // defaults. Missing terms are no error.
    auto fallback = services::idle_context_session_from_vocabulary(Json::parse(R"({"settings":{"enabled":"yes","mode":"loud"}})"), {});
    EXPECT_FALSE(fallback.enabled);
    EXPECT_EQ(fallback.mode, "review");
}

TEST_F(ContextSessionSlotTest, RefreshWithoutRecordingLoadsTheIdleSessionKeepingItsTerms)
{
    services::store_idle_context_session(app.app(), *state, services::idle_context_session_from_vocabulary(Json::object(), {}));
    services::DictationContextTerm manual;
    manual.id = "manual-1";
    manual.value = "typed";
    manual.source = "manual";
    // A copy, so the added term reaches the state through the store call below and not before.
    auto held = *services::current_context_session(*state);
    held.transient_terms.push_back(manual);
    services::store_idle_context_session(app.app(), *state, held);
    app.shell().clear_events();
    // Must be set before context_service_for is asked for a service from this state.
    state->mock_backend = true;

    auto answer = services::refresh_dictation_context_session(app.app(), *state, *services::context_service_for(*state));

    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->workflow_id, "idle");
    ASSERT_EQ(answer->transient_terms.size(), 1u);
    // The typed term is not part of the vocabulary. It survives because the idle session being
    // replaced hands on its transient terms.
    EXPECT_EQ(answer->transient_terms[0].value, "typed");
    EXPECT_EQ(published().size(), 1u);
}

TEST_F(ContextSessionSlotTest, RefreshDuringRecordingNeverInstallsTheIdleSession)
{
    start_recording("wf-rec");
    service.answer(ContextMethod::Get, services::context_session_path, session_answer("wf-rec"));

    auto refreshed = services::refresh_dictation_context_session(app.app(), *state, service);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->workflow_id, "wf-rec");
    // The session path is read and the vocabulary is not, so no idle session is built while a
    // recording runs.
    EXPECT_EQ(service.call_summaries(), std::vector<std::string> { "GET /transcriptions/context/session wf-rec" });

    // The idle loader, reached by the vocabulary commands, answers the
    // recording's session and leaves it in place.
    state->recording_session.set(std::nullopt);
    // The recording has just been removed, but the slot still holds its context session. The
    // loader therefore has to look at the slot itself and not just at the recording.
    auto loaded = services::load_idle_context_session(app.app(), *state, service);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->workflow_id, "wf-rec");
    EXPECT_EQ(services::current_context_session(*state)->workflow_id, "wf-rec");
}

TEST_F(ContextSessionSlotTest, VocabularyFailureIsAnswered)
{
    // The error is itself a JSON text. It must come back unchanged, so that a caller can still
    // read the status from it.
    service.answer(ContextMethod::Get, services::context_vocabulary_path, std::unexpected(std::string(R"({"message":null,"request_id":null,"status":503,"type":"backend_response"})")));
    auto loaded = services::load_idle_context_session(app.app(), *state, service);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), R"({"message":null,"request_id":null,"status":503,"type":"backend_response"})");
    // A failed load does not leave an empty idle session behind.
    EXPECT_FALSE(services::current_context_session(*state));
}

}
}
