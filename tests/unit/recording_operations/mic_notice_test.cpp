/*
 * Feeds microphone levels into a MicNoticeState and checks when record answers with a notice.
 * Three helper levels stand for a clipped, a quiet and a normal recording. The history lives in
 * the state object and is split by device, so the order of record calls and the time passed in
 * decide the outcome.
 */
#include "recording_operations/mic_notice.h"

#include <gtest/gtest.h>

using namespace murmaline::recording_operations;
using namespace std::chrono;

namespace {
MicLevel clipped(uint64_t frames = 200) { return { frames, 0.002, -20 }; }
MicLevel quiet() { return { 200, 0, -45 }; }
MicLevel fine() { return { 200, 0, -20 }; }
}

TEST(MicNotice, ThirdClippedRecordingRaisesOncePerDay)
{
    MicNoticeState state;
    steady_clock::time_point now {};
    EXPECT_FALSE(state.record("usb", clipped(), now));
    // Does not count towards the three: otherwise the next call would already raise the notice.
    EXPECT_FALSE(state.record("usb", clipped(99), now));
    EXPECT_FALSE(state.record("usb", clipped(), now));
    EXPECT_EQ(state.record("usb", clipped(), now), MicNotice::Clipping);
    EXPECT_FALSE(state.record("usb", clipped(), now + hours(23)));
    EXPECT_EQ(state.record("usb", clipped(), now + hours(24)), MicNotice::Clipping);
    // Another device keeps its own history.
    EXPECT_FALSE(state.record(std::nullopt, clipped(), now));
}

TEST(MicNotice, ThreeLowOfTheLastFiveRaiseLevelLow)
{
    MicNoticeState state;
    steady_clock::time_point now {};
    EXPECT_FALSE(state.record("d", quiet(), now));
    EXPECT_FALSE(state.record("d", quiet(), now));
    EXPECT_FALSE(state.record("d", clipped(), now));
    // The window holds quiet, quiet, clipped, quiet, so low entries need not be adjacent.
    EXPECT_EQ(state.record("d", quiet(), now), MicNotice::LevelLow);
    EXPECT_EQ(mic_notice_type(MicNotice::LevelLow), "mic_level_low");

    // Older entries fall out of the window of five.
    MicNoticeState other;
    other.record("d", quiet(), now);
    other.record("d", quiet(), now);
    for (int i = 0; i < 4; ++i)
        other.record("d", fine(), now);
    // The last five are four fine and one quiet.
    EXPECT_FALSE(other.record("d", quiet(), now));
}
