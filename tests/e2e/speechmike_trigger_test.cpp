/*
 * Drives the running program over its socket to show that a device button can start and stop a
 * dictation. The test maps the record button to profile 42, feeds in mock button reports and
 * follows the events they cause. The mapping has to be in place before the first press, and each
 * press has to fall outside the waiting time that the program applies to the one before.
 */
#include "support/program_launch.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>

#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

TEST(SpeechMikeTrigger, RecordButtonStartsAndStopsADictation)
{
    ProgramLaunch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    auto mapped = client->request("set_speechmike_profile_map", { { "mapping", { { "REC", 42 } } } });
    ASSERT_TRUE(mapped);
    ASSERT_EQ((*mapped)["ok"], true) << mapped->dump();

    // The device present at start-up gets a baseline report first, and
    // presses within the cool-down after its connection do nothing.
    ASSERT_TRUE(client->request("mock_speechmike_press", { { "mask", 0 } }));
    std::this_thread::sleep_for(std::chrono::milliseconds(900));

    constexpr int record_button = 0x0100;
    auto pressed = client->request("mock_speechmike_press", { { "mask", record_button } });
    ASSERT_TRUE(pressed);
    ASSERT_EQ((*pressed)["ok"], true) << pressed->dump();
    auto action = client->wait_event("speechmike_action");
    ASSERT_TRUE(action) << launch.output();
    EXPECT_EQ((*action)["payload"], "profile:42") << action->dump();
    auto recording = client->wait_event("recording_state");
    ASSERT_TRUE(recording) << launch.output();
    EXPECT_EQ((*recording)["payload"]["state"], "recording");

    // A second press, past the repeat window, stops it.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    // The same mask is sent again with no report of 0 in between.
    ASSERT_TRUE(client->request("mock_speechmike_press", { { "mask", record_button } }));
    // Other states may be reported before "idle", so up to ten events are read; if none arrives,
    // the program's output is shown.
    for (int i = 0; i < 10; ++i) {
        auto state = client->wait_event("recording_state");
        ASSERT_TRUE(state) << launch.output();
        if ((*state)["payload"]["state"] == "idle")
            return;
    }
    FAIL() << "the dictation did not end";
}
