/*
 * Drives the modifier listener with scripted key events and follows a double tap from the source
 * to the shell event and the action callback. The test, the platform's opener and the source share
 * one script; its mutex guards the queue, the end flag and the counters, because the listener
 * reads the source on a thread of its own. The fixture ends the script after each test and waits
 * until the listener has stopped. Some tests call the dispatch directly, and others check when a
 * listener may start at all.
 */
#include "hotkeys/hotkey_listener_state.h"
#include "hotkeys/modifier_listener.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <thread>

#include <condition_variable>
#include <deque>

namespace murmaline::hotkeys {
namespace {

using namespace std::chrono_literals;

// A source that hands out scripted events, then waits until it is told to
// end (as a lost display ends the real one).
class ScriptedSource final : public ModifierEventSource {
public:
    struct Script {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<ModifierKeyEvent> events;
        bool end = false;
        int opened = 0;
        int closed = 0;

        void push(std::initializer_list<ModifierKeyEvent> more)
        {
            std::lock_guard lock(mutex);
            events.insert(events.end(), more);
            changed.notify_all();
        }
        void finish()
        {
            std::lock_guard lock(mutex);
            end = true;
            changed.notify_all();
        }
    };

    explicit ScriptedSource(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    ~ScriptedSource() override
    {
        std::lock_guard lock(m_script->mutex);
        ++m_script->closed;
        m_script->changed.notify_all();
    }

    std::expected<ModifierKeyEvent, std::string> next_event() override
    {
        std::unique_lock lock(m_script->mutex);
        m_script->changed.wait(lock, [&] { return m_script->end || !m_script->events.empty(); });
        // Queued events go out before the end is reported, so a `finish` right after a `push`
        // loses none of them.
        if (!m_script->events.empty()) {
            auto event = m_script->events.front();
            m_script->events.pop_front();
            return event;
        }
        return std::unexpected("the X display connection was lost");
    }

private:
    std::shared_ptr<Script> m_script;
};

ModifierKeyEvent shift_down() { return { ModifierKeyKind::Shift, 50, KeyDirection::Press }; }
ModifierKeyEvent shift_up() { return { ModifierKeyKind::Shift, 50, KeyDirection::Release }; }

class ModifierListenerTest : public ::testing::Test {
protected:
    // The opener keeps its own shared pointer to the script, so it stays usable on the listener's
    // thread after a temporary platform is gone.
    ModifierListenerPlatform platform(bool granted = true)
    {
        return {
            [granted] { return granted; },
            [script = m_script]() -> std::expected<std::unique_ptr<ModifierEventSource>, std::string> {
                std::lock_guard lock(script->mutex);
                ++script->opened;
                // An earlier `finish` leaves `end` set; without this reset a second start would
                // get a source that ends at once.
                script->end = false;
                return std::make_unique<ScriptedSource>(script);
            },
            &m_app.clock(),
        };
    }

    void wait_until_stopped()
    {
        for (int i = 0; i < 500 && m_state.is_started(); ++i)
            std::this_thread::sleep_for(2ms);
        ASSERT_FALSE(m_state.is_started());
    }

    // Runs before the members are destroyed, while the listener may still be using the state and
    // the clock. In tests that started nothing the wait returns at once.
    void TearDown() override
    {
        m_script->finish();
        wait_until_stopped();
    }

    std::vector<std::string> triggered()
    {
        std::vector<std::string> actions;
        for (auto const& event : m_app.shell().events_named("hotkey_triggered"))
            actions.push_back(event.payload.get<std::string>());
        return actions;
    }

    testing::TestApp m_app;
    // Declared after `m_app`, so it is destroyed first and the application handle it was given
    // stays valid for its whole life.
    HotkeyListenerState m_state;
    std::shared_ptr<ScriptedSource::Script> m_script = std::make_shared<ScriptedSource::Script>();
};

TEST_F(ModifierListenerTest, DoubleTapAnnouncesAndHandsTheMappedActionToTheCallback)
{
    std::vector<std::string> handed;
    std::mutex handed_mutex;
    m_state.set_app_handle(&m_app.app());
    m_state.set_double_tap_map({ { "shift", "profile:7" }, { "ctrl", "profile:9" } });
    // The callback runs on the listener's thread while the test reads `handed`, hence the mutex.
    m_state.set_action_callback([&](std::string const& action) {
        std::lock_guard lock(handed_mutex);
        handed.push_back(action);
    });
    start_modifier_listener(m_state, platform());
    // Press, release, press, release of one key make a single double tap, so one event is
    // expected, and it carries the action mapped to "shift", not the one for "ctrl".
    m_script->push({ shift_down(), shift_up(), shift_down(), shift_up() });

    ASSERT_TRUE(m_app.shell().wait_for_event("hotkey_triggered", 1, 2s));
    auto events = m_app.shell().events_named("hotkey_triggered");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "*");
    EXPECT_EQ(events[0].payload, "profile:7");
    // The action is handed over on the listener's thread just after the
    // announcement, so it may arrive a moment after the event.
    auto const deadline = std::chrono::steady_clock::now() + 2s;
    // The lock is given up before each sleep, so the callback can get in. At the deadline the loop
    // just ends, and the comparison below then fails on the empty list.
    for (;;) {
        {
            std::lock_guard lock(handed_mutex);
            if (!handed.empty() || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(handed_mutex);
    EXPECT_EQ(handed, std::vector<std::string> { "profile:7" });
}

TEST_F(ModifierListenerTest, NothingHappensForAModifierWithoutAction)
{
    testing::LogCapture log;
    int calls = 0;
    m_state.set_app_handle(&m_app.app());
    m_state.set_double_tap_map({ { "ctrl", "profile:9" } });
    m_state.set_action_callback([&](std::string const&) { ++calls; });
    // Dispatched from the test itself with no listener running. Shift is not in the map, so
    // neither the event nor the callback nor the log line may come.
    m_state.dispatch_double_tap(Modifier::Shift);
    EXPECT_TRUE(triggered().empty());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.containing("double-tap triggered").empty());
}

TEST_F(ModifierListenerTest, NothingIsAnnouncedWithoutApplicationHandle)
{
    int calls = 0;
    m_state.set_double_tap_map({ { "shift", "profile:7" } });
    m_state.set_action_callback([&](std::string const&) { ++calls; });
    // The action is mapped and a callback is set, yet the missing handle stops both the event and
    // the callback.
    m_state.dispatch_double_tap(Modifier::Shift);
    EXPECT_TRUE(triggered().empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(ModifierListenerTest, WithoutPermissionNoThreadStarts)
{
    testing::LogCapture log;
    start_modifier_listener(m_state, platform(false));
    EXPECT_FALSE(m_state.is_started());
    EXPECT_EQ(m_script->opened, 0);
    EXPECT_EQ(log.containing("macOS modifier listener inactive: Input Monitoring not granted").size(), 1u);
}

TEST_F(ModifierListenerTest, StartsOnceWhileRunning)
{
    testing::LogCapture log;
    start_modifier_listener(m_state, platform());
    // Waits until the first listener is running with its source; otherwise the count below could
    // be read too early.
    ASSERT_TRUE(log.wait_for("macOS modifier listener started", 2s));
    start_modifier_listener(m_state, platform());
    start_modifier_listener(m_state, platform());
    EXPECT_TRUE(m_state.is_started());
    std::lock_guard lock(m_script->mutex);
    EXPECT_EQ(m_script->opened, 1);
}

TEST_F(ModifierListenerTest, EndOfTheSourceEndsTheThreadAndAllowsAnotherStart)
{
    testing::LogCapture log;
    start_modifier_listener(m_state, platform());
    ASSERT_TRUE(log.wait_for("macOS modifier listener started", 2s));
    m_script->finish();
    wait_until_stopped();
    EXPECT_EQ(log.containing("Modifier listener stopped: the X display connection was lost").size(), 1u);
    {
        std::lock_guard lock(m_script->mutex);
        // The source must already be destroyed when the started flag clears, so that a new start
        // does not overlap with the old source.
        EXPECT_EQ(m_script->closed, 1);
    }

    m_state.set_app_handle(&m_app.app());
    m_state.set_double_tap_map({ { "shift", "profile:3" } });
    start_modifier_listener(m_state, platform());
    m_script->push({ shift_down(), shift_up(), shift_down(), shift_up() });
    ASSERT_TRUE(m_app.shell().wait_for_event("hotkey_triggered", 1, 2s));
    EXPECT_EQ(triggered(), std::vector<std::string> { "profile:3" });
}

TEST_F(ModifierListenerTest, SourceThatCannotOpenClearsTheStartedFlag)
{
    testing::LogCapture log;
    auto failing = platform();
    // Just the opener is replaced. The permission is still granted, so the listener starts and has
    // to take its flag back when opening fails.
    failing.open_source = []() -> std::expected<std::unique_ptr<ModifierEventSource>, std::string> { return std::unexpected("cannot open X display :99"); };
    start_modifier_listener(m_state, failing);
    ASSERT_TRUE(log.wait_for("Failed to create macOS event tap for modifier listener", 2s));
    wait_until_stopped();
    EXPECT_EQ(log.containing("cannot open X display :99").size(), 1u);
}

TEST_F(ModifierListenerTest, AWaylandSessionReadsTheKeyboardsInsteadOfTheXDisplay)
{
    if (keyboard_device_access() != KeyboardAccess::NoDevices)
        GTEST_SKIP() << "this machine has keyboard devices; the test needs a machine without";
    testing::LogCapture log;
    common::MapEnv env;
    env.set("WAYLAND_DISPLAY", "wayland-0");
    // An X display is offered as well, so the test shows that the Wayland variable decides.
    env.set("DISPLAY", ":0");
    EXPECT_FALSE(input_monitoring_granted(env));
    start_modifier_listener(m_state, desktop_modifier_platform(env, m_app.clock()));
    EXPECT_FALSE(m_state.is_started());
    // The direct question and the start together may log the reason just once.
    EXPECT_EQ(log.count("Keyboard devices unavailable: no keyboard under /dev/input"), 1u);
    EXPECT_EQ(log.count("macOS modifier listener inactive: Input Monitoring not granted"), 1u);
}

}
}
