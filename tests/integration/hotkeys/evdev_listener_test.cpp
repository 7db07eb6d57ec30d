/*
 * Writes key events into fake keyboard nodes and follows them through the listener thread to the
 * event, the action callback and, in one test, a real dictation start. A test fills the double-tap
 * map, plugs a keyboard, starts the listener and then writes taps that carry their own timestamps.
 * The listener runs on its own thread, so the tests wait on log lines, shell events or the started
 * flag before they check anything. The thread borrows the app and its clock, so it has to end
 * before the app does.
 */
#include "hotkeys/hotkey_listener_state.h"
#include "hotkeys/modifier_listener.h"
#include "platform/linux/hotkeys_evdev.h"
#include "recording_operations/recording_trigger_actions.h"
#include "support/dictation_road.h"
#include "support/evdev_folder.h"
#include "support/log_capture.h"
#include "triggers/action_forwarder.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace murmaline::hotkeys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The double-tap listener thread reading fake keyboards in a folder that
// stands in for /dev/input. Removing the folder ends the listener.
class EvdevListenerTest : public ::testing::Test {
protected:
    // For a test that has already stopped the listener this is a second call. It does no harm:
    // removing a missing folder is no error, and the flag is already down.
    void TearDown() override { stop(); }

    // Removing the folder ends the listener thread, which must be gone
    // before the app whose clock and handle it uses.
    void stop()
    {
        std::filesystem::remove_all(folder());
        wait_until_stopped();
    }

    // Locals are destroyed in reverse order, so declaring this after the app, and after anything
    // the callback captures, ends the thread while they still exist. TearDown would be too late,
    // since it runs after the test body's locals are gone.
    struct StopBeforeTheApp {
        EvdevListenerTest& test;
        ~StopBeforeTheApp() { test.stop(); }
    };

    std::filesystem::path folder() const { return m_folder.path(); }
    common::UniqueFd plug(std::string const& node) { return m_folder.plug(node); }

    // The clock is passed by address and the folder is reached through this, so both must outlive
    // the listener thread.
    ModifierListenerPlatform platform(common::Clock const& clock)
    {
        return {
            [] { return true; },
            [this] { return m_folder.open_source(); },
            &clock,
        };
    }

    void start(lib::AppHandle& app)
    {
        m_state.set_app_handle(&app);
        // The capture keeps earlier lines, so a second start in the same test has to wait for one
        // line more than before, not for any such line. The wait gives up after 500 steps of 5 ms,
        // about 2.5 seconds. The message names macOS on Linux as well, and the tests match it as
        // it is written.
        size_t started = m_log.count("macOS modifier listener started");
        start_modifier_listener(m_state, platform(app.clock()));
        for (int i = 0; i < 500 && m_log.count("macOS modifier listener started") == started; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(m_log.count("macOS modifier listener started"), started + 1);
    }

    void wait_until_stopped()
    {
        for (int i = 0; i < 500 && m_state.is_started(); ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(m_state.is_started());
    }

    testing::LogCapture m_log;
    testing::EvdevFolder m_folder;
    HotkeyListenerState m_state;
};

TEST_F(EvdevListenerTest, ADoubleTapOfShiftStartsADictation)
{
    testing::DictationRoad road;
    StopBeforeTheApp stop_first { *this };
    road.host->set_feed({ testing::tone_samples(16000), 320, testing::FakeAudioHost::Pacing::Unpaced });
    m_state.set_double_tap_map({ { "shift", "profile:7" } });
    m_state.set_action_callback(triggers::ActionForwarder(road.test.app(), std::make_shared<recording_operations::RecordingTriggerActions>()));
    auto keyboard = plug("event2");
    start(road.test.app());

    // The times are stamped into the events and nothing sleeps between them, so the gap the
    // listener sees doesn't depend on how fast the test runs. Left and right shift count as one
    // modifier, and the H typed between them does not break the pair: the taps at 0 and 120 ms
    // trigger once.
    auto at = testing::evdev_now();
    testing::tap_key(keyboard.get(), KEY_LEFTSHIFT, at);
    testing::type_key(keyboard.get(), KEY_H, at + 60ms);
    testing::tap_key(keyboard.get(), KEY_RIGHTSHIFT, at + 120ms);

    ASSERT_TRUE(road.test.shell().wait_for_event("recording_state", 1, 10s));
    EXPECT_EQ(road.broadcast("hotkey_triggered"), std::vector<OrderedJson> { "profile:7" });
    EXPECT_EQ(road.broadcast("speechmike_action"), std::vector<OrderedJson> { "profile:7" });
    EXPECT_EQ(road.states(), std::vector<std::string> { "recording" });
    EXPECT_EQ(m_log.count("macOS modifier double-tap triggered: profile:7"), 1u);
    EXPECT_TRUE(road.stop());
}

TEST_F(EvdevListenerTest, TheCodesOfTypedKeysAppearInNoLogLine)
{
    testing::TestApp app;
    StopBeforeTheApp stop_first { *this };
    m_state.set_double_tap_map({ { "ctrl", "profile:3" } });
    auto keyboard = plug("event0");
    start(app.app());

    auto at = testing::evdev_now();
    std::vector<uint16_t> const typed { KEY_Q, KEY_W, KEY_KP7, KEY_F13, KEY_ENTER, KEY_SCROLLLOCK };
    testing::tap_key(keyboard.get(), KEY_LEFTCTRL, at);
    for (uint16_t code : typed)
        testing::type_key(keyboard.get(), code, at + 50ms);
    testing::tap_key(keyboard.get(), KEY_LEFTCTRL, at + 100ms);
    ASSERT_TRUE(app.shell().wait_for_event("hotkey_triggered", 1, 5s));
    // Unplugging logs too.
    keyboard.reset();
    // The wait also makes sure that the lines about the unplugging are in the capture before it is
    // read.
    ASSERT_TRUE(m_log.wait_for("Keyboard gone:", 2s));

    auto lines = m_log.lines();
    ASSERT_FALSE(lines.empty());
    for (auto line : lines) {
        // The folder's name is random; only what follows it counts.
        for (auto at_folder = line.find(folder().string()); at_folder != std::string::npos; at_folder = line.find(folder().string()))
            line.erase(at_folder, folder().string().size());
        for (uint16_t code : typed) {
            // The code is searched in decimal and in hexadecimal with optional zero padding, and
            // only as a whole number. For KEY_Q, which is 16, "16", "0x10" and "0x0010" are found,
            // while "160" and "216" are not.
            std::regex number("(^|[^0-9])(" + std::to_string(code) + "|0x0*" + fmt::format("{:x}", code) + ")([^0-9]|$)", std::regex::icase);
            EXPECT_FALSE(std::regex_search(line, number)) << "key code " << code << " in: " << line;
        }
    }
}

TEST_F(EvdevListenerTest, AnUnpluggedKeyboardEndsNothingAndALostFolderAllowsAnotherStart)
{
    testing::TestApp app;
    std::vector<std::string> actions;
    std::mutex actions_mutex;
    StopBeforeTheApp stop_first { *this };
    m_state.set_double_tap_map({ { "shift", "profile:5" } });
    m_state.set_action_callback([&](std::string const& action) {
        std::lock_guard lock(actions_mutex);
        actions.push_back(action);
    });
    auto first = plug("event0");
    auto second = plug("event1");
    start(app.app());

    auto at = testing::evdev_now();
    testing::tap_key(first.get(), KEY_LEFTSHIFT, at);
    // A press without its release leaves shift held down on the first keyboard when it is
    // unplugged. Waiting for its "Keyboard gone" line fixes the order: the second keyboard's taps
    // are written only after the first one has been dropped.
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 60ms));
    first.reset();
    ASSERT_TRUE(m_log.wait_for("Keyboard gone: " + (folder() / "event0").string(), 2s));
    testing::tap_key(second.get(), KEY_RIGHTSHIFT, at + 100ms);
    testing::tap_key(second.get(), KEY_RIGHTSHIFT, at + 200ms);
    ASSERT_TRUE(app.shell().wait_for_event("hotkey_triggered", 1, 5s));
    EXPECT_TRUE(m_state.is_started());

    std::filesystem::remove_all(folder());
    wait_until_stopped();
    EXPECT_EQ(m_log.count("Modifier listener stopped: the input device folder " + folder().string() + " is gone"), 1u);

    // The folder comes back under the same path, so the same state object can start a second
    // listener. Its taps are stamped 1 s and 1.1 s after the base time, well clear of the earlier
    // ones.
    std::filesystem::create_directory(folder());
    auto again = plug("event0");
    start(app.app());
    testing::tap_key(again.get(), KEY_LEFTSHIFT, at + 1s);
    testing::tap_key(again.get(), KEY_LEFTSHIFT, at + 1100ms);
    // The event goes out before the callback runs: wait for the callback.
    auto handed = [&] {
        std::lock_guard lock(actions_mutex);
        return actions;
    };
    for (int i = 0; i < 500 && handed().size() < 2; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(handed(), (std::vector<std::string> { "profile:5", "profile:5" }));
}

}
}
