/*
 * Checks how the recording state is changed and announced, how a start claims the operation lock,
 * and how a stop takes the session out of the state. TestApp supplies the clock, a shell that
 * records emitted events and a way to invoke commands by name. The tests register the shared state
 * first where the code under test needs it.
 */
#include "recording_operations/recording_events.h"
#include "recording_operations/recording_lock.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::recording_operations;
using murmaline::testing::TestApp;

TEST(RecordingState, UpdateEmitsToEveryWindowThenBadgeThenMain)
{
    TestApp test;
    auto state = test.register_state();
    test.clock().set_wall_ms(1234);
    ASSERT_TRUE(update_recording_state(test.app(), *state, RecordingState::Processing));
    EXPECT_EQ(state->recording_state.get(), RecordingState::Processing);
    auto events = test.shell().events_named("recording_state");
    // One update gives three events, and their order is part of the contract.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].target, "*");
    EXPECT_EQ(events[1].target, "badge");
    EXPECT_EQ(events[2].target, "main");
    EXPECT_EQ(events[0].payload.dump(), R"({"state":"processing","timestamp_ms":1234})");
}

TEST(RecordingState, ErrorPayloadHasSortedKeys)
{
    TestApp test;
    emit_recording_error(test.app(), { ErrorSource::Configuration, "voice profile id required (configure triggers)", std::nullopt, false, false });
    auto events = test.shell().events_named("recording_error");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload.dump(),
        R"x({"audio_saved":false,"history_recorded":false,"message":"voice profile id required (configure triggers)","source":"configuration","workflow_id":null})x");
}

TEST(RecordingLock, StartOnlyTriesAndSessionTakingChecksTheWorkflow)
{
    TestApp test;
    auto state = test.register_state();
    {
        auto first = try_lock_recording_operation(state);
        ASSERT_TRUE(first);
        // Fails at once with an error while the first lock is still held.
        auto second = try_lock_recording_operation(state);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "recording operation in progress");
    }
    // Succeeds because leaving the block above destroyed the first lock.
    EXPECT_TRUE(try_lock_recording_operation(state));

    EXPECT_EQ(take_recording_session(*state, std::nullopt).error(), "recording not active");
    state->recording_session.set(RecordingSession { 7, RecordingMode::Voice, std::nullopt, std::string("w1"), std::nullopt });
    // A mismatch must leave the session in place, or the matching take below would have nothing to
    // return.
    EXPECT_EQ(take_recording_session(*state, std::string("w2")).error(), "recording session changed");
    auto taken = take_recording_session(*state, std::string("w1"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->profile_id, 7u);
    // A successful take empties the slot.
    EXPECT_FALSE(state->recording_session.get());
}

TEST(RecordingCommands, GetAndSetState)
{
    TestApp test;
    test.register_state();
    test.clock().set_wall_ms(99);
    EXPECT_EQ(test.invoke("get_recording_state").value.dump(), R"({"state":"idle","timestamp_ms":99})");
    EXPECT_EQ(test.invoke("set_recording_state", { { "value", "processing" } }).value.dump(), "null");
    EXPECT_EQ(test.invoke("get_recording_state").value["state"], "processing");
    // The state is processing beforehand, so the idle read next comes from the unknown value and
    // is not left over.
    test.invoke("set_recording_state", { { "value", "banana" } });
    EXPECT_EQ(test.invoke("get_recording_state").value["state"], "idle");
    // A missing key is answered with a message that names the command and the key.
    EXPECT_EQ(test.invoke("set_recording_state").value, "command set_recording_state missing required key value");
}
