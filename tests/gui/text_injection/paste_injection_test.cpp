/*
 * Runs text injection against a real X display and checks which window receives the paste, which
 * keys it saw and what the clipboard holds afterwards. The fixture registers the application state
 * and starts the desktop with it; tests open paste targets, put text on the clipboard, then inject
 * text or send the paste shortcut. Part of an injection's work goes on in the runtime after the
 * call returns, so tests wait for it to be idle before they read the clipboard back.
 */
#include "common/command_runner.h"
#include "lib/app_state.h"
#include "text_injection/text_injection.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop_automation.h"
#include "support/real_desktop.h"
#include "support/test_app.h"
#include "support/window_manager.h"
#include "support/x_paste_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

// After the test headers: Xlib's macros (None, Bool, ...) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

// A real desktop: Xvfb, openbox, our clipboard owner and the XTest desktop,
// with real pauses.
class PasteInjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state comes first because starting the desktop takes it as an argument.
        state = m_app.register_state();
        auto desktop = RealDesktop::start(*state, m_app.dir().path());
        ASSERT_TRUE(desktop) << desktop.error();
        m_desktop.emplace(std::move(*desktop));
    }

    // Waits for background work while the display still exists; the members are destroyed only
    // after this.
    void TearDown() override { m_app.runtime().wait_idle(); }

    std::string const& display() const { return m_desktop->display(); }

    // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile here.
    // Callers therefore have to check for null themselves. A window that misses the focus is still
    // returned, with the failure recorded.
    std::unique_ptr<XPasteTarget> open_window(std::string const& title)
    {
        auto window = XPasteTarget::open(display(), title);
        EXPECT_TRUE(window) << window.error();
        if (!window)
            return nullptr;
        EXPECT_TRUE(wait_for_active_window(display(), (*window)->window(), 5s)) << title << " did not get the focus";
        return std::move(*window);
    }

    // Reads the clipboard from a separate process, as another program would. A failed run returns
    // its error text, which then shows up in the caller's comparison.
    std::string xclip_out()
    {
        common::SystemCommandRunner runner;
        auto output = runner.run({ { "xclip", "-o", "-selection", "clipboard" }, std::nullopt, 10s, {}, { { "DISPLAY", display() } } });
        return output ? output->stdout_text : output.error();
    }

    // Declared first and so destroyed last, after the state handle and the app.
    std::optional<RealDesktop> m_desktop;
    TestApp m_app { &common::system_sleeper() };
    std::shared_ptr<lib::AppState> state;
};

TEST_F(PasteInjectionTest, TextLandsInTheWindowThatWasInFrontAndTheClipboardComesBack)
{
    auto target = open_window("editor");
    ASSERT_TRUE(target);
    // Has to run while the editor is in front, because opening the next window moves the focus
    // away.
    ASSERT_TRUE(text_injection::remember_frontmost_app(m_app.app(), *state));
    ASSERT_EQ(state->target_application.get(), target->window_id());

    // The user moves on to another window and has text on the clipboard.
    auto other = open_window("other");
    ASSERT_TRUE(other);
    ASSERT_TRUE(state->clipboard->set_text("user text"));
    m_app.store().set("advanced_insert_delay_ms", 600);

    std::string const text = "Dictée n°1 ✓";
    auto const started = std::chrono::steady_clock::now();
    auto injected = text_injection::inject_text(m_app.app(), *state, text);
    ASSERT_TRUE(injected) << injected.error();

    ASSERT_TRUE(target->wait_for_pastes(1, 5s));
    // Only recorded in the test report; the sole limit on the time is the 5 s wait above.
    RecordProperty("stop_to_text_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_EQ(target->pastes(), std::vector<std::string> { text });
    // This window had the focus when the injection began, so an empty list shows that the editor
    // was brought forward before the paste.
    EXPECT_TRUE(other->pastes().empty());
    EXPECT_EQ(x_active_window(display()), target->window());

    // The user's text is put back by work that may outlast the paste, so reading earlier could
    // still find the dictated text.
    m_app.runtime().wait_idle();
    EXPECT_EQ(xclip_out(), "user text");
}

TEST_F(PasteInjectionTest, ModifiersStillHeldAreReleasedBeforeCtrlV)
{
    auto target = open_window("editor");
    ASSERT_TRUE(target);
    ASSERT_TRUE(state->clipboard->set_text("pasted"));

    // The user still holds Shift from the double tap that ended the recording.
    Display* keyboard = XOpenDisplay(display().c_str());
    ASSERT_NE(keyboard, nullptr);
    XTestFakeKeyEvent(keyboard, XKeysymToKeycode(keyboard, XK_Shift_L), True, 0);
    // Xlib buffers requests. The sync makes the server take the Shift press before the shortcut is
    // sent; otherwise the key might not be down yet.
    XSync(keyboard, False);

    ASSERT_TRUE(state->desktop->send_shortcut(platform::ShortcutKey::Paste));
    ASSERT_TRUE(target->wait_for_pastes(1, 5s));
    XCloseDisplay(keyboard);

    EXPECT_EQ(target->pastes(), std::vector<std::string> { "pasted" });
    bool saw_v = false;
    // The state of an X key event gives the modifiers held just before it, so the V press tells
    // what the paste was combined with. Presses of other keys, such as Ctrl itself, are skipped.
    for (auto const& press : target->key_presses()) {
        if (press.keycode != target->v_keycode())
            continue;
        saw_v = true;
        EXPECT_TRUE(press.state & ControlMask);
        EXPECT_FALSE(press.state & ShiftMask);
    }
    // Without this check the test would pass if the loop had met no V press at all.
    EXPECT_TRUE(saw_v);
}

TEST_F(PasteInjectionTest, ATerminalGetsCtrlShiftVAndAnyOtherWindowCtrlV)
{
    ASSERT_TRUE(state->clipboard->set_text("pasted"));
    std::vector<std::unique_ptr<XPasteTarget>> windows;
    // The empty class stands for a window that is no terminal: "xterm" must see V with Ctrl and
    // Shift, "" with Ctrl alone.
    for (std::string wm_class : { "xterm", "" }) {
        auto opened = XPasteTarget::open(display(), "window " + wm_class, wm_class);
        ASSERT_TRUE(opened) << opened.error();
        windows.push_back(std::move(*opened));
        // Taken again in each round, since push_back may move the elements and leave an older
        // pointer dangling.
        auto* window = &windows.back();
        ASSERT_TRUE(wait_for_active_window(display(), (*window)->window(), 5s));
        ASSERT_TRUE(state->desktop->send_shortcut(platform::ShortcutKey::Paste));
        ASSERT_TRUE((*window)->wait_for_pastes(1, 5s)) << "class '" << wm_class << "', keys seen: " << (*window)->key_presses().size();
        bool saw_v = false;
        for (auto const& press : (*window)->key_presses()) {
            if (press.keycode != (*window)->v_keycode())
                continue;
            saw_v = true;
            EXPECT_TRUE(press.state & ControlMask) << wm_class;
            EXPECT_EQ(bool(press.state & ShiftMask), !wm_class.empty()) << wm_class;
        }
        EXPECT_TRUE(saw_v) << wm_class;
    }
}

TEST_F(PasteInjectionTest, OverlappingInjectionsBothArriveAndTheClipboardComesBack)
{
    auto target = open_window("editor");
    ASSERT_TRUE(target);
    ASSERT_TRUE(state->clipboard->set_text("user text"));
    m_app.store().set("advanced_insert_delay_ms", 300);

    std::expected<void, std::string> first;
    std::thread earlier([&] { first = text_injection::inject_text(m_app.app(), *state, "one "); });
    auto second = text_injection::inject_text(m_app.app(), *state, "two ");
    // Joined before the first ASSERT: the thread writes first, and leaving the test with a
    // joinable thread would terminate the process.
    earlier.join();

    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(target->wait_for_pastes(2, 5s));
    auto pastes = target->pastes();
    // Either injection may win the race, so the pastes are compared without regard to order.
    std::sort(pastes.begin(), pastes.end());
    EXPECT_EQ(pastes, (std::vector<std::string> { "one ", "two " }));
    m_app.runtime().wait_idle();
    // The risk in overlapping is that one injection takes the other's text for the user's and puts
    // "one " or "two " back at the end.
    EXPECT_EQ(xclip_out(), "user text");
}

TEST_F(PasteInjectionTest, ActivationBringsTheRememberedWindowBack)
{
    auto first = open_window("first");
    ASSERT_TRUE(first);
    EXPECT_EQ(state->desktop->frontmost_window(), first->window_id());
    auto second = open_window("second");
    ASSERT_TRUE(second);

    // Set by hand to the window that is no longer in front, so the activation has to change the
    // focus to succeed.
    state->target_application.set(first->window_id());
    ASSERT_TRUE(text_injection::activate_target_app(m_app.app(), *state));
    EXPECT_TRUE(wait_for_active_window(display(), first->window(), 5s));

    auto refused = state->desktop->activate_window("not a window");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid window id 'not a window'");
}

}
}
