/*
 * Runs two recordings close together and checks that ending one never disturbs the other. The
 * first test passes workflow ids straight to the max-duration stop, so no real timer has to
 * expire; an id other than the current one must have no effect. The second test stops a recording
 * on another thread, holds its upload open, and starts a new recording in that gap. Both compare
 * the shared session and state name with the requests that the scripted service received.
 */
#include "recording_operations/recording_stop.h"
#include "support/dictation_road.h"

#include <gtest/gtest.h>

#include <thread>

namespace murmaline::recording_operations {
namespace {

using namespace std::chrono_literals;
using testing::DictationRoad;
using testing::ScriptedAnswer;

// Polls instead of waiting on a signal: 500 rounds of 10 ms give up after about 5 seconds. Any
// count at or above the wanted one is enough, and false means that the time ran out.
bool wait_for_upload(DictationRoad& road, size_t count)
{
    for (int i = 0; i < 500; ++i) {
        if (road.service.request_count("POST", "/transcriptions") >= count)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(RecordingOverlap, ATimerOfAnEarlierRecordingLeavesTheNewOneAlone)
{
    DictationRoad road;
    ASSERT_TRUE(road.record(7));
    auto first = road.current_workflow_id().value();
    // This id belongs to no recording, so the running one must keep both its session and its
    // state.
    stop_after_max_duration(road.test.app(), "00000000-0000-4000-8000-00000000dead");
    EXPECT_EQ(road.current_workflow_id(), first);
    EXPECT_EQ(road.state_name(), "recording");
    ASSERT_TRUE(road.stop());

    ASSERT_TRUE(road.record(8));
    auto second = road.current_workflow_id().value();
    // Here the id is a real one, but its recording has already been stopped. A stop that only
    // checked whether something is being recorded would end the second recording at this point.
    stop_after_max_duration(road.test.app(), first);
    EXPECT_EQ(road.current_workflow_id(), second);
    EXPECT_EQ(road.state_name(), "recording");
    // The single upload is the one made by the earlier normal stop, so the stale timer has sent
    // nothing.
    EXPECT_EQ(road.service.request_count("POST", "/transcriptions"), 1u);

    // Its own timer does stop it.
    stop_after_max_duration(road.test.app(), second);
    EXPECT_FALSE(road.state->recording_session.get());
    EXPECT_EQ(road.state_name(), "idle");
    auto uploads = road.service.requests("POST", "/transcriptions");
    ASSERT_EQ(uploads.size(), 2u);
    // Index 0 is the first recording's upload. The workflow id and profile 8 together show that
    // the second upload carries the second recording's data.
    EXPECT_EQ(uploads[1].header("x-workflow-id"), second);
    EXPECT_EQ(uploads[1].part("profile_id")->content, "8");
}

TEST(RecordingOverlap, ARecordingStartedDuringTheUploadKeepsItsState)
{
    DictationRoad road;
    // The 500 ms delay keeps the first recording in processing long enough for the next start to
    // fall inside its upload.
    road.service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "First." } }).after(500ms));
    ASSERT_TRUE(road.record(7));
    auto first = road.current_workflow_id().value();
    std::expected<OrderedJson, std::string> stopped;
    std::thread stopping([&] { stopped = road.stop(); });
    // Without this wait the new start could run before the stop had got as far as uploading, and
    // the overlap would not be tested.
    ASSERT_TRUE(wait_for_upload(road, 1));

    auto started = road.record(8);
    // Joined before the assertions below, because a failing ASSERT returns from the test and
    // destroying a joinable thread would terminate the process. The join also makes it valid to
    // read the result written by the other thread.
    stopping.join();

    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(stopped) << stopped.error();
    // There is no "idle" after the last "recording": the first stop finishes late and must not
    // announce a state over the new recording.
    EXPECT_EQ(road.states(), (std::vector<std::string> { "recording", "processing", "recording" }));
    EXPECT_EQ(road.state_name(), "recording");
    auto session = road.state->recording_session.get();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->profile_id, 8u);
    EXPECT_NE(session->workflow_id, first);
    // The old recording still ended completely: its text, its row, its cleanup.
    EXPECT_EQ(road.broadcast("transcription_result").at(0).at("text"), "First.");
    EXPECT_EQ(road.history_rows().size(), 1u);
    auto deletes = road.service.requests("DELETE", "/transcriptions/context/session");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].header("x-workflow-id"), first);

    // Replaces the delayed answer, so the second stop gets its own text at once.
    road.service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "Second." } }));
    ASSERT_TRUE(road.stop());
    EXPECT_EQ(road.state_name(), "idle");
    EXPECT_EQ(road.history_rows().size(), 2u);
}

}
}
