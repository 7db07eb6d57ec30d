#include "hotkeys/hotkey_listener_state.h"
#include "speechmike/mock_speechmike_device.h"
#include "speechmike/speechmike_listener.h"
#include "speechmike/speechmike_shared.h"
#include "support/fake_hid.h"
#include "support/fake_trigger_actions.h"
#include "support/log_capture.h"
#include "support/test_app.h"
#include "triggers/trigger_setup.h"

#include <gtest/gtest.h>

namespace murmaline::triggers {
namespace {

using namespace std::chrono_literals;

TEST(BuildSpeechMikeState, LogsTheIdsAndHoldsTheMockDeviceInMockMode)
{
    testing::TestApp app;
    testing::FakeHidApi hid;
    testing::LogCapture log;
    // The ids may be decimal with a sign or hexadecimal with a prefix: +2321 is 9 * 256 + 17,
    // which is 0x0911. The log line prints them as four lower-case hex digits, whatever the input
    // looked like.
    app.env().set("MURMALINE_SPEECHMIKE_VID", "+2321");
    app.env().set("MURMALINE_SPEECHMIKE_PID", "0x0ABC");
    auto shared = build_speechmike_state(app.app(), true, hid);
    EXPECT_EQ(shared->vendor_id(), 0x0911);
    EXPECT_EQ(shared->product_id(), 0x0ABC);
    EXPECT_TRUE(std::dynamic_pointer_cast<speechmike::MockSpeechMikeDevice>(shared->device()));
    // Mock mode must not touch the HID layer at all, not even to list devices.
    EXPECT_EQ(hid.enumerations(), 0);
    EXPECT_EQ(log.containing("SpeechMike config: vid=0x0911 pid=0x0abc (mock=true)").size(), 1u);
}

// A missing device is an expected condition: the state is returned with an empty slot after one
// enumeration, and the message is logged only at debug level.
TEST(BuildSpeechMikeState, GoesOnWithoutDevice)
{
    testing::TestApp app;
    testing::FakeHidApi hid;
    testing::LogCapture log;
    auto shared = build_speechmike_state(app.app(), false, hid);
    EXPECT_FALSE(shared->device());
    EXPECT_EQ(hid.enumerations(), 1);
    auto lines = log.containing("SpeechMike device not detected; waiting for device");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::debug);
}

TEST(BuildSpeechMikeState, OpensThePresentDevice)
{
    testing::TestApp app;
    testing::FakeHidApi hid;
    // No ids are set in the environment here, so this interface has to match the ids that the
    // build falls back on.
    hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
    auto shared = build_speechmike_state(app.app(), false, hid);
    EXPECT_TRUE(shared->device());
}

TEST(BuildSpeechMikeState, ADevicePresentAtStartIsConnectedLikeALaterOne)
{
    // Both the real device and the mock one: the first report is only the
    // baseline, and the cool-down runs from now.
    for (bool mock : { true, false }) {
        SCOPED_TRACE(mock ? "mock" : "real");
        testing::TestApp app;
        testing::FakeHidApi hid;
        hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
        auto shared = build_speechmike_state(app.app(), mock, hid);
        ASSERT_TRUE(shared->device());
        EXPECT_EQ(shared->connected_at(), app.clock().monotonic_now());
        EXPECT_TRUE(shared->take_ignore_next());
    }
}

TEST(ProfileMaps, BecomeProfileActions)
{
    testing::TestApp app;
    speechmike::SpeechMikeShared shared(app.clock(), 1, 2, speechmike::default_button_table());
    shared.set_action_mapping({ { "F4", "llm_post_treatment_default" } });
    install_speechmike_profile_map(shared, { { "REC", 12 }, { "STOP", 0 } });
    EXPECT_EQ(shared.action_mapping(), (std::map<std::string, std::string> { { "REC", "profile:12" }, { "STOP", "profile:0" } }));

    hotkeys::HotkeyListenerState state;
    install_double_tap_profile_map(state, { { "shift", 5 }, { "alt", 6 }, { "ctrl", 7 } });
    EXPECT_EQ(state.double_tap_map(), (std::map<std::string, std::string> { { "ctrl", "profile:7" }, { "shift", "profile:5" } }));
}

// The SpeechMike half of setup end to end in mock-hardware mode: a mock press
// goes through the listener thread and the forwarder to the action task, and
// the double-tap forwarder shares its debounce.
TEST(TriggerSetup, MockPressReachesTheActionTask)
{
    testing::TestApp app;
    testing::FakeHidApi hid;
    auto actions = std::make_shared<testing::FakeTriggerActions>();
    auto shared = build_speechmike_state(app.app(), true, hid);
    install_speechmike_profile_map(*shared, { { "REC", 42 } });
    auto forwarder = install_speechmike_action_forwarder(app.app(), *shared, actions);
    install_speechmike_connection_callback(app.app(), *shared);
    auto listener = start_speechmike_listener(app.app(), shared, true, hid);
    ASSERT_TRUE(listener);

    ASSERT_TRUE(app.shell().wait_for_event("speechmike_status", 3, 2s));
    auto status = app.shell().events_named("speechmike_status");
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0].target, "*");
    EXPECT_EQ(status[1].target, "badge");
    EXPECT_EQ(status[2].target, "main");
    EXPECT_EQ(status[0].payload, true);

    auto state = app.register_state();
    state->mock_hardware = true;
    state->speechmike = shared;
    state->speechmike_listener = *listener;
    // The mock device was there at start: its first report is the baseline
    // and presses count once the cool-down after its connection is over.
    ASSERT_TRUE(app.invoke("mock_speechmike_press", { { "mask", 0 } }).ok);
    app.clock().advance(1s);
    ASSERT_TRUE(app.invoke("mock_speechmike_press", { { "mask", 0x0100 } }).ok);
    ASSERT_TRUE(app.shell().wait_for_event("speechmike_action", 1, 2s));
    EXPECT_EQ(app.shell().events_named("speechmike_action")[0].payload, "profile:42");

    // The double tap of the same action within 250 ms is dropped.
    hotkeys::HotkeyListenerState& hotkeys = hotkeys::hotkey_listener_state();
    install_double_tap_triggers(forwarder, { { "shift", 42 } });
    hotkeys.set_app_handle(&app.app());
    hotkeys.dispatch_double_tap(hotkeys::Modifier::Shift);
    EXPECT_EQ(app.shell().events_named("hotkey_triggered").size(), 1u);
    EXPECT_EQ(app.shell().events_named("speechmike_action").size(), 1u);
    app.clock().advance(250ms);
    hotkeys.dispatch_double_tap(hotkeys::Modifier::Shift);
    EXPECT_EQ(app.shell().events_named("speechmike_action").size(), 2u);

    state->speechmike_listener->stop();
    app.runtime().wait_idle();
    EXPECT_EQ(actions->calls(), (std::vector<std::string> { "start_voice_transcription_flow 42", "start_voice_transcription_flow 42" }));
    hotkeys.set_app_handle(nullptr);
    hotkeys.set_action_callback(nullptr);
}

}
}
