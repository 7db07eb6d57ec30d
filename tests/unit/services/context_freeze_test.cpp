/*
 * Drives the freeze of a dictation context session: poll the session until it is ready, PUT the
 * included term values, then mark the local session frozen. A FakeContextService plays the backend
 * and records the calls, while TestApp records sleeps and published events. The session slot in
 * the app state must be opened for the workflow before a freeze. Cleanup, the begin request and
 * the canned answers are checked as well.
 */
#include "services/context_freeze.h"

#include "lib/app_state.h"
#include "services/context_session_slot.h"
#include "support/fake_context_service.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;
using services::ContextMethod;

// Alpha is marked included and Beta has no status, so a hand-over built from this answer must
// contain Alpha alone.
Json answer_with_status(std::string const& status)
{
    return {
        { "workflow_id", "wf" },
        { "status", status },
        { "transient_terms", Json::parse(R"([{"id":"a","value":"Alpha","status":"included"},{"id":"b","value":"Beta"}])") },
    };
}

class ContextFreezeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = app.register_state();
        // Opens the slot for the workflow that the answers name. Without it a refresh would find
        // no active session to merge into.
        services::reset_context_session(app.app(), *state, "wf");
    }

    std::expected<void, std::string> freeze() { return services::freeze_context_session(app.app(), *state, service, "wf"); }

    TestApp app;
    std::shared_ptr<lib::AppState> state;
    FakeContextService service;
};

TEST_F(ContextFreezeTest, WaitsForTheReadySessionThenHandsOverTheIncludedValues)
{
    // Answers for the same method and path are given out in the order they were registered, so the
    // third poll is the first to see ready.
    service.answer(ContextMethod::Get, services::context_session_path, answer_with_status("pending"));
    service.answer(ContextMethod::Get, services::context_session_path, answer_with_status("pending"));
    service.answer(ContextMethod::Get, services::context_session_path, answer_with_status("ready"));

    ASSERT_TRUE(freeze());

    EXPECT_EQ(service.call_summaries(), (std::vector<std::string> {
                                            "GET /transcriptions/context/session wf",
                                            "GET /transcriptions/context/session wf",
                                            "GET /transcriptions/context/session wf",
                                            "PUT /transcriptions/context/session wf",
                                        }));
    EXPECT_EQ(service.calls().back().body->dump(), R"({"values":["Alpha"]})");
    // Three polls need two waits: the code sleeps between tries and not after the ready one.
    EXPECT_EQ(app.sleeper().sleeps(), (std::vector<std::chrono::milliseconds> { 125ms, 125ms }));
    EXPECT_EQ(services::current_context_session(*state)->status, "frozen");
    EXPECT_EQ(app.shell().events_named("dictation_context_session").back().payload["status"], "frozen");
}

TEST_F(ContextFreezeTest, GoesOnAfterFortyTriesWithoutReadySession)
{
    // A single registered answer is repeated for later calls, so every poll sees preparing.
    service.answer(ContextMethod::Get, services::context_session_path, answer_with_status("preparing"));

    ASSERT_TRUE(freeze());

    auto calls = service.call_summaries();
    // Forty GETs and the final PUT. Running out of tries is not an error, and the hand-over still
    // takes place.
    ASSERT_EQ(calls.size(), 41u);
    EXPECT_EQ(calls.back(), "PUT /transcriptions/context/session wf");
    // No sleep follows the last try. At 125 ms a wait, as in the test above, the polling lasts 39
    // x 125 = 4875 ms at most.
    EXPECT_EQ(app.sleeper().sleeps().size(), 39u);
    EXPECT_EQ(services::current_context_session(*state)->status, "frozen");
}

TEST_F(ContextFreezeTest, RefreshFailureEndsTheFreezeWithoutHandingOver)
{
    service.answer(ContextMethod::Get, services::context_session_path, std::unexpected(std::string("boom")));

    auto result = freeze();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "context session refresh failed: boom");
    // A failed GET is not retried and no PUT follows, which leaves the local session as it was.
    EXPECT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(services::current_context_session(*state)->status, "pending");

    // A session that is gone (another recording began) fails the same way.
    services::reset_context_session(app.app(), *state, "wf-newer");
    // A separate fake keeps the boom answer registered above out of this part. The slot now
    // belongs to wf-newer, so the ready answer for wf cannot be merged.
    FakeContextService other;
    other.answer(ContextMethod::Get, services::context_session_path, answer_with_status("ready"));
    auto gone = services::freeze_context_session(app.app(), *state, other, "wf");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "context session refresh failed: dictation context session is no longer active");
}

TEST_F(ContextFreezeTest, RefusedHandOverIsTheError)
{
    service.answer(ContextMethod::Get, services::context_session_path, answer_with_status("ready"));
    service.answer(ContextMethod::Put, services::context_session_path, std::unexpected(std::string("refused")));

    auto result = freeze();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "refused");
    // The local session is marked frozen after the PUT has succeeded, so a refusal leaves it at
    // the status of the last poll.
    EXPECT_EQ(services::current_context_session(*state)->status, "ready");
}

TEST_F(ContextFreezeTest, CleanupDeletesTheWorkflowsSessionAndIgnoresFailure)
{
    service.answer(ContextMethod::Delete, services::context_session_path, std::unexpected(std::string("gone")));
    // There is no result to check: the failed DELETE is swallowed, and the recorded call is the
    // evidence that it was tried.
    services::cleanup_context_session(service, "wf");
    EXPECT_EQ(service.call_summaries(), std::vector<std::string> { "DELETE /transcriptions/context/session wf" });
}

TEST(ContextServiceRequests, BeginAndCannedAnswers)
{
    FakeContextService service;
    ASSERT_TRUE(services::begin_context_prefetch(service, "wf", "voice", 42));
    ASSERT_TRUE(services::begin_context_prefetch(service, "wf", "dual", std::nullopt));
    EXPECT_EQ(service.calls()[0].summary(), "POST /transcriptions/context/begin wf");
    EXPECT_EQ(service.calls()[0].body->dump(), R"({"profile_id":42,"recording_mode":"voice"})");
    // A missing profile is sent as an explicit null, so the key stays in the body.
    EXPECT_EQ(service.calls()[1].body->dump(), R"({"profile_id":null,"recording_mode":"dual"})");

    using services::canned_context_answer;
    for (auto const* path : { services::context_begin_path, services::context_complete_path, services::document_memory_lookup_path, services::document_memory_refresh_path })
        EXPECT_EQ(canned_context_answer(ContextMethod::Post, path, "wf"), Json::object()) << path;
    EXPECT_EQ(canned_context_answer(ContextMethod::Put, services::context_session_path, "wf"), Json::object());
    EXPECT_EQ(canned_context_answer(ContextMethod::Delete, services::context_session_path, "wf"), Json::object());
    // The canned session echoes the workflow id it is asked for. An answer naming another workflow
    // would be dropped when merged.
    auto session = canned_context_answer(ContextMethod::Get, services::context_session_path, "wf-echo");
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["workflow_id"], "wf-echo");
    EXPECT_EQ((*session)["status"], "ready");
    EXPECT_EQ(canned_context_answer(ContextMethod::Get, services::context_vocabulary_path, std::nullopt)->dump(),
        R"({"settings":{"enabled":false,"mode":"review"},"state":{"active_document":null,"terms":[],"version":0},"updated_at":null})");
    // A path without a canned answer is an error and not an empty object, so a mistyped path shows
    // up.
    EXPECT_FALSE(canned_context_answer(ContextMethod::Get, "/profiles", std::nullopt));
}

}
}
