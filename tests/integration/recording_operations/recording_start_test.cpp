/*
 * Exercises the start of a recording where it is refused or fails, and checks what each case
 * leaves behind. A table drives most of it: a row prepares a fresh road, starts the flow, and is
 * compared by error text, final state, emitted event and begin request. The other tests cover the
 * operation lock over time, first across a failed start followed by a good one, then with a second
 * start while the first still waits for the service. The lock, the session and the context session
 * live in the shared application state, which is where leftovers would show.
 */
#include "recording_operations/recording_start.h"
#include "recording_operations/recording_stop.h"
#include "services/context_service.h"
#include "services/dictation_context_session.h"
#include "support/dictation_road.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace murmaline::recording_operations {
namespace {

using namespace std::chrono_literals;
using testing::DictationRoad;
using testing::ScriptedAnswer;

// One row of the failure table. The source field also picks the checks: without it the start must
// be silent, and with "audio" the answer is matched only in part.
struct StartFailure {
    std::string name;
    // Runs on the newly built road just before the start, to put the obstacle in place.
    std::function<void(DictationRoad&)> arrange;
    // An empty value starts the flow without a profile, which is a failure case of its own.
    std::optional<uint64_t> profile_id;
    // The whole answer, or (capture failures) a part of it.
    std::string answer;
    // The `recording_error` source; none when nothing is emitted.
    std::optional<std::string> source;
    // A refused start keeps "idle", while a start that fails on its way ends in "error".
    std::string final_state;
    // Tells how far the start got. It is true for the capture failure too, because the begin
    // request goes out before the microphone failure ends the start.
    bool begin_sent;
};

// The backend error as the flow reports it, with sorted keys. Its message comes from the scripted
// "detail" and its request id from the x-request-id response header.
std::string const begin_503 = R"({"message":"busy","request_id":"req-9","status":503,"type":"backend_response"})";

std::vector<StartFailure> start_failures()
{
    // The first two rows are refusals that emit nothing; the other three emit an error event. The
    // lock row takes the lock and never releases it, which is harmless to later rows because each
    // row gets its own road.
    return {
        { "operation lock held", [](DictationRoad& road) { road.state->recording_operation_lock.acquire(); }, 7,
            "recording operation in progress", std::nullopt, "idle", false },
        { "already active", [](DictationRoad& road) { road.state->recording_session.set(RecordingSession { 3, RecordingMode::Voice, std::nullopt, "wf-old", std::nullopt }); },
            7, "recording already active", std::nullopt, "idle", false },
        { "no profile", [](DictationRoad&) {}, std::nullopt, "voice profile id required (configure triggers)", "configuration", "error", false },
        { "context begin 503",
            [](DictationRoad& road) {
                road.service.on("POST", services::context_begin_path, ScriptedAnswer::json({ { "detail", "busy" } }, 503).with_header("x-request-id", "req-9"));
            },
            7, "context prefetch begin failed: " + begin_503, "dictation", "error", true },
        { "capture fails to start", [](DictationRoad& road) { road.host->fail_open("device busy"); }, 7, "device busy", "audio", "error", true },
    };
}

TEST(RecordingStart, EachFailureHasItsEventStateAndAnswer)
{
    for (auto const& row : start_failures()) {
        SCOPED_TRACE(row.name);
        DictationRoad road;
        row.arrange(road);
        // In the "already active" row a session exists before the call, so the later check
        // compares with this value instead of expecting none.
        auto session_before = road.state->recording_session.get();

        auto started = start_voice_transcription_flow(road.test.app(), road.state, row.profile_id);

        ASSERT_FALSE(started);
        // The flow may add its own words around a device error, so only the device's part is
        // looked for. The other texts must match exactly.
        if (row.source == "audio") {
            EXPECT_NE(started.error().find(row.answer), std::string::npos) << started.error();
        } else {
            EXPECT_EQ(started.error(), row.answer);
        }
        EXPECT_EQ(road.state_name(), row.final_state);
        auto errors = road.broadcast("recording_error");
        auto begins = road.service.requests("POST", services::context_begin_path);
        EXPECT_EQ(begins.size(), row.begin_sent ? 1u : 0u);
        // A refusal must be invisible to the user interface and must leave a running session in
        // place, so the event checks below do not apply.
        if (!row.source) {
            EXPECT_TRUE(road.test.shell().events().empty());
            EXPECT_EQ(road.state->recording_session.get().has_value(), session_before.has_value());
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        // Stays null when no begin request was sent, as in the "no profile" row. Otherwise the id
        // is read from the request header, since a failed start leaves no session to ask.
        Json workflow_id = nullptr;
        if (!begins.empty())
            workflow_id = begins[0].header("x-workflow-id").value_or("");
        // Keys are sorted first so that the comparison does not depend on the order in which the
        // event was built. Both flags are false because nothing was recorded yet.
        EXPECT_EQ(common::to_sorted(errors[0]),
            (Json { { "audio_saved", false }, { "history_recorded", false }, { "message", started.error() }, { "source", *row.source }, { "workflow_id", workflow_id } }));
        // The "recording" state is never announced on these paths; the only change is the one to
        // "error".
        EXPECT_EQ(road.states(), std::vector<std::string> { "error" });
        // A failed start leaves no session and no context of its own behind.
        EXPECT_FALSE(road.state->recording_session.get());
        auto context = road.state->dictation_context_session.get();
        // A context may still be present as long as it belongs to another workflow, so only the id
        // of the failed start is ruled out.
        if (context && workflow_id.is_string()) {
            EXPECT_NE(context->workflow_id, workflow_id.get<std::string>());
        }
        EXPECT_EQ(road.service.request_count("POST", "/transcriptions"), 0u);
    }
}

// A lock that stayed held would show in the second start, which would be refused with "recording
// operation in progress".
TEST(RecordingStart, TheOperationLockIsFreeAfterEveryFailure)
{
    DictationRoad road;
    road.host->fail_open("device busy");
    ASSERT_FALSE(road.record());
    road.host = testing::FakeAudioHost::with_default_microphone();
    // The state keeps its own pointer to the host, so replacing only the road's pointer would
    // leave the failing device in use.
    road.state->audio_host = road.host;
    ASSERT_TRUE(road.record());
    EXPECT_EQ(road.state_name(), "recording");
    EXPECT_TRUE(road.stop());
}

TEST(RecordingStart, ASecondStartWhileTheBeginRequestIsPendingIsRefused)
{
    DictationRoad road;
    // While this answer is delayed by 400 ms, the first start is stuck in the middle of its work
    // and still holds the operation lock.
    road.service.on("POST", services::context_begin_path, ScriptedAnswer::json({ { "ok", true } }).after(400ms));
    std::expected<void, std::string> first;
    std::thread starting([&] { first = road.record(7); });
    // Once the service has seen the request, the first start is known to be past the lock.
    // Otherwise the calls below might win the race and be the ones that succeed.
    ASSERT_TRUE(road.service.wait_for_requests(1, 5s));

    // Both kinds of start, voice and workflow, share the one lock. They must be refused with an
    // error rather than wait for the first start to finish.
    auto second = start_voice_transcription_flow(road.test.app(), road.state, 8);
    auto workflow = start_recording_workflow_flow(road.test.app(), road.state);
    // The results are checked only after the join, so that a failing ASSERT cannot leave the
    // thread running and the value of the first start is complete.
    starting.join();

    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "recording operation in progress");
    ASSERT_FALSE(workflow);
    EXPECT_EQ(workflow.error(), "recording operation in progress");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(road.service.request_count("POST", services::context_begin_path), 1u);
    EXPECT_EQ(road.states(), std::vector<std::string> { "recording" });
    // Profile 7 shows that the session comes from the first start and that the refused call with
    // profile 8 wrote nothing into it.
    EXPECT_EQ(road.state->recording_session.get()->profile_id, 7u);
    EXPECT_TRUE(road.stop());
}

}
}
