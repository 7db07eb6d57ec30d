/*
 * Runs a text action against a real X display and checks what reaches another window, the
 * clipboard and the shell's events. The fixture registers the state, starts the desktop on it and
 * turns on the echo, so the text pasted is the text selected. A separate xclip process plays the
 * application that owns the selection, and an XPasteTarget plays the window in front.
 */
#include "common/command_runner.h"
#include "common/private_file.h"
#include "lib/app_state.h"
#include "support/child_process.h"
#include "support/real_desktop.h"
#include "support/test_app.h"
#include "support/window_manager.h"
#include "support/x_paste_target.h"
#include "text_actions/text_action_flow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

// After the test headers: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

// A text action on a real desktop (Xvfb, openbox, our clipboard owner, the
// XTest desktop), the service replaced by the local echo.
class TextActionDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = m_app.register_state();
        auto desktop = RealDesktop::start(*state, m_app.dir().path());
        ASSERT_TRUE(desktop) << desktop.error();
        m_desktop.emplace(std::move(*desktop));
        m_app.store().set("text_action_profile_id", 3);
        m_app.env().set("MURMALINE_TEXT_ACTION_ECHO", "1");
    }

    // Background work may still use the state and the display, so it has to end before the members
    // are destroyed.
    void TearDown() override { m_app.runtime().wait_idle(); }

    std::string const& display() const { return m_desktop->display(); }

    // Another client owns PRIMARY with the text, as an application does
    // while the user has that text selected.
    ChildProcess select_elsewhere(std::string const& text)
    {
        auto path = (m_app.dir().path() / "selected.txt").string();
        EXPECT_TRUE(common::write_file_atomic(path, text));
        // With -quiet xclip stays in the foreground, so this process is itself the selection's
        // owner until it is killed.
        auto owner = ChildProcess::start({ "/usr/bin/xclip", "-quiet", "-selection", "primary", "-i", path },
            minimal_environment({ { "DISPLAY", display() } }), (m_app.dir().path() / "xclip.log").string());
        EXPECT_TRUE(owner);
        auto deadline = std::chrono::steady_clock::now() + 5s;
        // A failed read and an empty selection both collapse to nullopt and count as not yet
        // there. After five seconds the loop just ends, and the test's own checks have to notice.
        while (state->clipboard->get_selected_text().value_or(std::nullopt) != text && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return std::move(*owner);
    }

    // Members are destroyed in reverse order, so the display outlasts both the state and the app.
    std::optional<RealDesktop> m_desktop;
    TestApp m_app { &common::system_sleeper() };
    std::shared_ptr<lib::AppState> state;
};

TEST_F(TextActionDesktopTest, TheSelectionIsReadWithoutCtrlCAndTheRewriteIsPastedIntoTheFrontWindow)
{
    auto target = XPasteTarget::open(display(), "terminal");
    ASSERT_TRUE(target) << target.error();
    // The paste goes to the active window, so the target has to have become that before the run.
    ASSERT_TRUE(wait_for_active_window(display(), (*target)->window(), 5s));
    ASSERT_TRUE(state->clipboard->set_text("user text"));
    m_app.store().set("advanced_insert_delay_ms", 300);
    auto selection = select_elsewhere("sélection ✓");

    auto result = text_actions::run_text_action(m_app.app(), *state, std::nullopt);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["input"], "sélection ✓");
    ASSERT_TRUE((*target)->wait_for_pastes(1, 5s));
    EXPECT_EQ((*target)->pastes(), std::vector<std::string> { "sélection ✓" });
    // Keycodes depend on the server's keyboard mapping, so the one for "c" is asked of the same
    // display.
    Display* keys = XOpenDisplay(display().c_str());
    ASSERT_NE(keys, nullptr);
    uint8_t const c_keycode = XKeysymToKeycode(keys, XK_c);
    XCloseDisplay(keys);
    for (auto const& press : (*target)->key_presses())
        EXPECT_NE(press.keycode, c_keycode) << "a copy keystroke reached the window";

    // Pasting borrows the clipboard, and the user's text is back only once the background work is
    // done.
    m_app.runtime().wait_idle();
    EXPECT_EQ(state->clipboard->get_text(), "user text");
    selection.kill(SIGTERM);
}

TEST_F(TextActionDesktopTest, NothingSelectedEndsTheRunBeforeItStarts)
{
    auto result = text_actions::run_text_action(m_app.app(), *state, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "selection capture failed");
    auto events = m_app.shell().events_named("text_action_state");
    // A single event, the error: no event announces a start.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"error":"No selected text detected.","state":"error"})");
}

}
}
