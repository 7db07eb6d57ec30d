/*
 * Types on private X servers through XTest and checks which double taps of a modifier the listener
 * turns into actions. The listener runs on its own thread and hands each mapped action to a
 * callback, which the fixture collects under a mutex for the test to wait on. A listener has to be
 * started before the keys are typed, and it ends when its X server goes away. The last tests cover
 * the permission request, which starts the listener shared by the whole process, and its check for
 * a display.
 */
#include "hotkeys/hotkey_listener_state.h"
#include "hotkeys/modifier_listener.h"
#include "platform/linux/permission_probe_x11.h"
#include "support/log_capture.h"
#include "support/test_app.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

// After the test headers: Xlib's macros (None, Bool, ...) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <condition_variable>

namespace murmaline::hotkeys {
namespace {

using namespace std::chrono_literals;

// A connection of the test's own that types with XTest.
class Keyboard {
public:
    // The display stays null if the connection fails, so tests check ok() before they type; the
    // other methods do not.
    explicit Keyboard(std::string const& display)
        : m_display(XOpenDisplay(display.c_str()))
    {
    }
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // Looks the symbol up in the current key map, so the answer for a symbol can change after
    // remap. Take the code beforehand if the key is needed later.
    KeyCode code(KeySym symbol) const { return XKeysymToKeycode(m_display, symbol); }

    // XSync returns once the server has handled both events. The listener may still have to read
    // them, so tests wait for actions afterwards.
    void tap_code(KeyCode code)
    {
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        XSync(m_display, False);
    }
    void tap(KeySym symbol) { tap_code(code(symbol)); }

    // Binds `code` to `symbol` in every column, as a key-map tool would.
    void remap(KeyCode code, KeySym symbol)
    {
        // The current mapping is fetched only to learn how many symbols each key code has; the new
        // row must have the same width.
        int per_code = 0;
        KeySym* current = XGetKeyboardMapping(m_display, code, 1, &per_code);
        XFree(current);
        std::vector<KeySym> row(static_cast<size_t>(per_code), symbol);
        XChangeKeyboardMapping(m_display, code, per_code, row.data(), 1);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class XInput2ListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_server();
        m_state.set_app_handle(&m_app.app());
        m_state.set_double_tap_map({ { "shift", "profile:5" }, { "ctrl", "profile:9" } });
        m_state.set_action_callback([this](std::string const& action) {
            std::lock_guard lock(m_mutex);
            m_actions.push_back(action);
            m_added.notify_all();
        });
    }

    // The wait matters as much as the reset: the listener thread uses m_state, which is destroyed
    // soon after this.
    void TearDown() override
    {
        m_server.reset(); // the lost display ends the listener thread
        wait_until_stopped();
    }

    // Sets DISPLAY in the app's own environment, not in that of the process. The listener is
    // created from the former, so this has to come before start_listener.
    void start_server()
    {
        auto server = testing::XvfbServer::start();
        ASSERT_TRUE(server) << server.error();
        m_server.emplace(std::move(*server));
        m_app.env().set("DISPLAY", m_server->display());
    }

    void start_listener()
    {
        // The log keeps the lines of earlier starts, so success means one line more than before.
        // On a restart within a test the count goes from 1 to 2.
        size_t started = m_log.containing("macOS modifier listener started").size();
        start_modifier_listener(m_state, desktop_modifier_platform(m_app.env(), m_app.clock()));
        for (int i = 0; i < 500 && m_log.containing("macOS modifier listener started").size() == started; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(m_log.containing("macOS modifier listener started").size(), started + 1);
    }

    void wait_until_stopped()
    {
        for (int i = 0; i < 500 && m_state.is_started(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(m_state.is_started());
    }

    // Returns all actions since the test began, not just new ones, so a second wait expects the
    // earlier ones too. After 5 s it returns what there is, and the caller's comparison then shows
    // the difference.
    std::vector<std::string> wait_for_actions(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_added.wait_for(lock, 5s, [&] { return m_actions.size() >= count; });
        return m_actions;
    }

    testing::LogCapture m_log;
    testing::TestApp m_app;
    std::optional<testing::XvfbServer> m_server;
    HotkeyListenerState m_state;
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_actions;
};

TEST_F(XInput2ListenerTest, TwoShiftTapsHandTheMappedActionToTheCallback)
{
    EXPECT_TRUE(input_monitoring_granted(m_app.env()));
    start_listener();
    Keyboard keyboard(m_server->display());
    ASSERT_TRUE(keyboard.ok());
    // Left and right Shift count as the same modifier, so one tap of each makes a double tap.
    keyboard.tap(XK_Shift_L);
    keyboard.tap(XK_Shift_R);
    EXPECT_EQ(wait_for_actions(1), std::vector<std::string> { "profile:5" });
    ASSERT_TRUE(m_app.shell().wait_for_event("hotkey_triggered", 1, 1s));
    EXPECT_EQ(m_app.shell().events_named("hotkey_triggered")[0].payload, "profile:5");
}

TEST_F(XInput2ListenerTest, OtherModifiersInterruptAndOrdinaryKeysDoNot)
{
    start_listener();
    Keyboard keyboard(m_server->display());
    ASSERT_TRUE(keyboard.ok());
    // Alt comes between the two Shift taps and breaks the pair. Had it not, "profile:5" would have
    // arrived ahead of "profile:9".
    for (KeySym symbol : { XK_Shift_L, XK_Alt_L, XK_Shift_L, XK_Control_L, XK_Control_L })
        keyboard.tap(symbol);
    // The Ctrl double tap shows that the Shift taps before it were read.
    EXPECT_EQ(wait_for_actions(1), std::vector<std::string> { "profile:9" });

    for (KeySym symbol : { XK_Shift_L, XK_a, XK_Shift_L })
        keyboard.tap(symbol);
    EXPECT_EQ(wait_for_actions(2), (std::vector<std::string> { "profile:9", "profile:5" }));
}

TEST_F(XInput2ListenerTest, FollowsKeyMapChanges)
{
    start_listener();
    Keyboard keyboard(m_server->display());
    ASSERT_TRUE(keyboard.ok());
    // Read before the remap, so that the test can go on pressing the same physical key whatever it
    // then means.
    KeyCode key = keyboard.code(XK_a);
    // Two taps of an ordinary key give no action; the Ctrl pair after them proves that they were
    // read.
    for (KeySym symbol : { XK_a, XK_a, XK_Control_L, XK_Control_L })
        keyboard.tap(symbol);
    EXPECT_EQ(wait_for_actions(1), std::vector<std::string> { "profile:9" });

    // The listener is not restarted here, so it has to notice the new key map while running.
    keyboard.remap(key, XK_Shift_L);
    keyboard.tap_code(key);
    keyboard.tap_code(key);
    EXPECT_EQ(wait_for_actions(2), (std::vector<std::string> { "profile:9", "profile:5" }));
}

TEST_F(XInput2ListenerTest, LostDisplayEndsOnlyTheListenerWhichStartsAgain)
{
    start_listener();
    m_server.reset();
    wait_until_stopped();
    EXPECT_EQ(m_log.containing("Modifier listener stopped: the X display connection was lost").size(), 1u);
    // The number of the lost server may already serve another test's X
    // server, so the preflight is asked about a display nobody serves.
    m_app.env().set("DISPLAY", ":64999");
    EXPECT_FALSE(input_monitoring_granted(m_app.env())) << "no server behind DISPLAY";

    // Also replaces the unused DISPLAY set above with that of the new server.
    start_server();
    start_listener();
    Keyboard keyboard(m_server->display());
    ASSERT_TRUE(keyboard.ok());
    keyboard.tap(XK_Control_R);
    keyboard.tap(XK_Control_L);
    EXPECT_EQ(wait_for_actions(1), std::vector<std::string> { "profile:9" });
}

TEST(InputMonitoringRequest, StartsTheProcessListenerOnce)
{
    testing::LogCapture log;
    auto server = testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error();
    testing::TestApp app;
    auto state = app.register_state();
    app.env().set("DISPLAY", server->display());
    // The probe is given the private server and the session type outright, so its answer does not
    // depend on the desktop the tests run on.
    platform::X11PermissionProbe::Options options;
    options.display = server->display();
    options.session = platform::SessionType::X11;
    state->permission_probe = std::make_shared<platform::X11PermissionProbe>(options);
    auto reply = app.invoke("request_input_monitoring_permission");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, true);
    ASSERT_TRUE(log.wait_for("macOS modifier listener started", 5s));
    // Asking again still answers true, but must not start a second listener; the log count at the
    // end checks that.
    EXPECT_EQ(app.invoke("request_input_monitoring_permission").value, true);
    EXPECT_TRUE(hotkey_listener_state().is_started());

    // The listener state belongs to the process, so the thread is ended here rather than left
    // running into later tests.
    server->stop();
    for (int i = 0; i < 500 && hotkey_listener_state().is_started(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(hotkey_listener_state().is_started());
    EXPECT_EQ(log.containing("macOS modifier listener started").size(), 1u);
}

TEST(InputMonitoringPreflight, NeedsADisplay)
{
    common::MapEnv env;
    EXPECT_FALSE(input_monitoring_granted(env));
    // An empty DISPLAY counts the same as none at all.
    env.set("DISPLAY", "");
    EXPECT_FALSE(input_monitoring_granted(env));
}

}
}
