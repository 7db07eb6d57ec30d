/*
 * Pastes text into native Wayland windows on a headless sway and checks what arrives and what the
 * clipboard holds afterwards. The fixture puts the real clipboard and desktop backends into the
 * application state, where the injection code finds them. Part of an injection's work may still be
 * running when the call returns, so tests wait for the runtime to be idle before they look at the
 * restored clipboard.
 */
#include "common/private_file.h"
#include "lib/app_state.h"
#include "text_injection/text_injection.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop_automation.h"
#include "support/fake_permission_probe.h"
#include "support/sway_desktop.h"
#include "support/test_app.h"
#include "text_actions/text_action_flow.h"

#include <gtest/gtest.h>

#include <random>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

// A headless sway with native Wayland windows, and in the application state
// the data-control clipboard and the wlroots desktop on it, with real
// pauses. No X server runs.
class WaylandPasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto desktop = SwayDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "no headless sway here: " << desktop.error();
        m_desktop = std::move(*desktop);
        state = m_app.register_state();
        auto clipboard = platform::create_wayland_clipboard(m_desktop->socket());
        ASSERT_TRUE(clipboard) << clipboard.error().to_string();
        auto automation = platform::create_wlroots_desktop_automation(m_desktop->socket());
        ASSERT_TRUE(automation) << automation.error();
        state->clipboard = *clipboard;
        state->desktop = *automation;
        auto probe = std::make_shared<FakePermissionProbe>();
        probe->set_accessibility(true, true);
        state->permission_probe = probe;
        m_app.store().set("advanced_insert_delay_ms", 100);
    }

    // gtest calls this even when SetUp has skipped, so the state may be null. Background work has
    // to finish first because it may still use the clipboard. The backends are then dropped by
    // hand: m_app is declared before m_desktop and outlives it, and they should not outlive the
    // compositor they are connected to.
    void TearDown() override
    {
        m_app.runtime().wait_idle();
        if (state) {
            state->clipboard.reset();
            state->desktop.reset();
        }
    }

    TestApp m_app { &common::system_sleeper() };
    std::unique_ptr<SwayDesktop> m_desktop;
    std::shared_ptr<lib::AppState> state;
};

TEST_F(WaylandPasteTest, TextArrivesExactlyAndAnImageOnTheClipboardComesBackByteForByte)
{
    // At 70,000 bytes the data is larger than the usual 65,536 of a Linux pipe, so it cannot pass
    // in a single write. The fixed seed gives the same bytes on each run. They are not a real
    // picture; only the type they are offered under says PNG.
    std::string image(70'000, '\0');
    std::mt19937 random(7);
    for (auto& byte : image)
        byte = static_cast<char>(random());
    auto image_path = m_app.dir().path() / "picture.png";
    ASSERT_TRUE(common::write_file_atomic(image_path, image));
    // Another user needs the folder's execute bit as well as the file's read bit to open the
    // picture.
    std::filesystem::permissions(m_app.dir().path(), std::filesystem::perms(0755));
    std::filesystem::permissions(image_path, std::filesystem::perms(0644));
    ASSERT_TRUE(m_desktop->hold_clipboard("image/png", image_path));
    ASSERT_TRUE(m_desktop->open_entry("editor"));

    std::string const text = "Dictée où l'été brûle: ß € 😀 日本語の文";
    auto const started = std::chrono::steady_clock::now();
    auto injected = text_injection::inject_text(m_app.app(), *state, text);
    ASSERT_TRUE(injected) << injected.error();

    EXPECT_TRUE(m_desktop->wait_for_text("editor", text, 5s)) << m_desktop->window_text("editor");
    // Taken before the wait below, so the time covers the arrival of the text but not the return
    // of the clipboard.
    RecordProperty("stop_to_text_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    m_app.runtime().wait_idle();
    auto after = m_desktop->run_tool({ "wl-paste", "--no-newline", "--type", "image/png" });
    ASSERT_TRUE(after) << after.error();
    // A plain comparison inside EXPECT_TRUE keeps thousands of binary bytes out of the failure
    // message.
    EXPECT_TRUE(*after == image) << "the clipboard holds " << after->size() << " bytes";
}

TEST_F(WaylandPasteTest, TheWindowInFrontAtTheStartGetsTheTextAfterAnotherTookTheFocus)
{
    ASSERT_TRUE(m_desktop->open_entry("first"));
    // Stores the window in front as the target in the application state. The injection below has
    // to go by that, because the second window is opened in between.
    ASSERT_TRUE(text_injection::remember_frontmost_app(m_app.app(), *state));
    auto remembered = state->target_application.get();
    ASSERT_TRUE(remembered);
    EXPECT_TRUE(remembered->starts_with("wl:")) << *remembered;
    ASSERT_TRUE(m_desktop->open_entry("second"));

    auto injected = text_injection::inject_text(m_app.app(), *state, "for the first");
    ASSERT_TRUE(injected) << injected.error();

    EXPECT_TRUE(m_desktop->wait_for_text("first", "for the first", 5s)) << m_desktop->window_text("first");
    // The empty second window shows that the text was not also sent to the window opened last.
    EXPECT_EQ(m_desktop->window_text("second"), "");
}

TEST_F(WaylandPasteTest, ATerminalGetsTheTextNotCtrlV)
{
    // Terminals commonly pass Ctrl+V on to the program inside them instead of pasting, so the text
    // has to get there another way. The check reads what that program received.
    ASSERT_TRUE(m_desktop->open_terminal("shell"));

    auto injected = text_injection::inject_text(m_app.app(), *state, "ls -l ~/été");
    ASSERT_TRUE(injected) << injected.error();

    EXPECT_TRUE(m_desktop->wait_for_text("shell", "ls -l ~/été", 5s)) << "the terminal's program got: " << m_desktop->window_text("shell");
}

TEST_F(WaylandPasteTest, TwoOverlappingInjectionsBothArriveAndTheUsersClipboardComesBack)
{
    ASSERT_TRUE(state->clipboard->set_text("user text"));
    ASSERT_TRUE(m_desktop->open_entry("editor"));

    // Starts out as a success value, is written only by the thread and is read only after the
    // join.
    std::expected<void, std::string> first;
    std::thread earlier([&] { first = text_injection::inject_text(m_app.app(), *state, "one "); });
    auto second = text_injection::inject_text(m_app.app(), *state, "two ");
    earlier.join();

    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    // Either injection may win, so both orders pass, but each text has to arrive whole and exactly
    // once. "one one " would mean that the second paste found the first one's text on the
    // clipboard.
    auto arrived = [&] {
        auto text = m_desktop->window_text("editor");
        return text == "one two " || text == "two one ";
    };
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!arrived() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(arrived()) << m_desktop->window_text("editor");
    m_app.runtime().wait_idle();
    // An injection that took the other's text for the user's own would leave "one " or "two "
    // here.
    EXPECT_EQ(m_desktop->run_tool({ "wl-paste", "--no-newline" }).value_or("?"), "user text");
}

TEST_F(WaylandPasteTest, ATextActionReadsTheSelectionOfTheWindowInFrontAndPastesItsAnswer)
{
    m_app.store().set("text_action_profile_id", 3);
    m_app.env().set("MURMALINE_TEXT_ACTION_ECHO", "1");
    ASSERT_TRUE(m_desktop->open_entry("editor", "réécris ceci ✓"));
    ASSERT_TRUE(m_desktop->select_all("editor"));
    // Comes after the text is selected and before the action runs, so the action has a remembered
    // window to work on.
    ASSERT_TRUE(text_injection::remember_frontmost_app(m_app.app(), *state));

    auto result = text_actions::run_text_action(m_app.app(), *state, std::nullopt);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["input"], "réécris ceci ✓");
    // The echo answer replaces the selected text.
    EXPECT_TRUE(m_desktop->wait_for_text("editor", "réécris ceci ✓", 5s)) << m_desktop->window_text("editor");
    // The answer equals the selected text, so the window looks the same before and after the
    // paste. The events show that something was really injected, while an answer added beside the
    // selection would show up as doubled text.
    auto events = m_app.shell().events_named("injection_succeeded");
    EXPECT_EQ(events.size(), 3u);
}

}
}
