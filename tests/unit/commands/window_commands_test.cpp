/*
 * Drives the window, badge, clipboard and report e-mail commands through TestApp and checks both
 * sides of each call: the JSON reply and what the recording shell, store or clipboard holds
 * afterwards. A test builds its own TestApp, changes the fake desktop through the shell (removing
 * a window, setting a display or a size), then invokes a command by name with JSON arguments.
 * Window requests and events pile up in the shell across calls, so the expected lists cover the
 * whole test so far, not just the last command.
 */
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <limits>

using namespace murmaline;
using murmaline::testing::RecordingShell;
using murmaline::testing::TestApp;

namespace {

// A refusal carries its message as a plain JSON string in the reply value, so the full text is
// compared, not just the failed flag.
void expect_error(shell::CommandReply const& reply, std::string const& text)
{
    EXPECT_FALSE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, OrderedJson(text));
}

// Commands with nothing to return answer success with JSON null. On a mismatch the dump shows the
// value that came back, which for a refusal is its message.
void expect_null(shell::CommandReply const& reply)
{
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, OrderedJson(nullptr));
}

shell::MonitorArea monitor(int x, int y, int width, int height)
{
    return { x, y, width, height };
}

}

TEST(FocusMainWindow, BringsMainBackAndNavigatesWhenASectionIsGiven)
{
    TestApp test;
    expect_null(test.invoke("focus_main_window"));
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "unminimize main", "show main", "focus main" }));
    // Without a section the window is only brought back; no navigation event goes out.
    EXPECT_TRUE(test.shell().events_named("tray_navigate").empty());

    expect_null(test.invoke("focus_main_window", { { "section", "historique" } }));
    auto events = test.shell().events_named("tray_navigate");
    ASSERT_EQ(events.size(), 1u);
    // The event is addressed to the target "*" rather than to the main window by name, and its
    // payload is the bare section string.
    EXPECT_EQ(events[0].target, "*");
    EXPECT_EQ(events[0].payload, OrderedJson("historique"));

    expect_null(test.invoke("focus_main_window", { { "section", nullptr } }));
    // The count is still one from the call before, so a null section behaves like an absent one
    // and sends nothing.
    EXPECT_EQ(test.shell().events_named("tray_navigate").size(), 1u);

    // A section of the wrong type is refused by name instead of being ignored like null.
    expect_error(test.invoke("focus_main_window", { { "section", 3 } }), "invalid args `section` for command `focus_main_window`: invalid type: integer `3`, expected a string");

    test.shell().remove_window("main");
    expect_error(test.invoke("focus_main_window", { { "section", "accueil" } }), "main window is unavailable");
}

TEST(BadgeCommands, AnswerUnavailableWithoutTheBadgeExceptTheDrag)
{
    TestApp test;
    test.shell().remove_window("badge");
    expect_error(test.invoke("set_badge_visible", { { "visible", true } }), "badge window is unavailable");
    expect_error(test.invoke("badge_center"), "badge window is unavailable");
    expect_error(test.invoke("badge_reload"), "badge window is unavailable");
    // Dragging is the exception: with no badge it still answers success, and the empty request
    // list below shows that it asked nothing of the shell.
    expect_null(test.invoke("badge_start_drag"));
    EXPECT_TRUE(test.shell().window_requests().empty());
}

TEST(BadgeCommands, ShowHideReloadAndDrag)
{
    TestApp test;
    expect_null(test.invoke("set_badge_visible", { { "visible", false } }));
    EXPECT_FALSE(test.shell().is_window_visible("badge"));
    expect_null(test.invoke("set_badge_visible", { { "visible", true } }));
    // Sent between two valid calls on purpose: the refused command leaves no entry in the request
    // list checked at the end.
    expect_error(test.invoke("set_badge_visible"), "command set_badge_visible missing required key visible");
    expect_null(test.invoke("badge_reload"));
    expect_null(test.invoke("badge_start_drag"));
    // One drag command produces two requests, and the focus has to come before the drag.
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "hide badge", "show badge", "reload badge", "focus badge", "drag badge" }));
}

TEST(BadgeCenter, CentresOnTheChosenMonitorAndStoresThePosition)
{
    struct Case {
        char const* name;
        RecordingShell::Display display;
        shell::WindowSize badge;
        // Empty when the command is expected to fail; the error text is then compared instead.
        std::optional<shell::WindowPosition> position;
        std::string error;
    };
    auto const primary = monitor(0, 0, 1920, 1080);
    auto const left = monitor(-1280, 100, 1280, 1024);
    // The monitor is picked in the order primary, the badge's own, first in the list. Each axis is
    // the monitor origin plus half the size difference: the left monitor gives -1280 + (1280 -
    // 220) / 2 = -750 and 100 + (1024 - 60) / 2 = 582. Halving truncates toward zero, so 219 - 220
    // = -1 gives 0, not -1. Sums beyond the int range stop at its limits. A primary monitor query
    // that fails ends the command even though other monitors are known.
    std::vector<Case> const cases = {
        { "primary", { primary, left, { left } }, { 220, 60 }, shell::WindowPosition { 850, 510 }, "" },
        { "own monitor without primary", { std::nullopt, left, { primary } }, { 220, 60 }, shell::WindowPosition { -750, 582 }, "" },
        { "first monitor", { std::nullopt, std::nullopt, { left, primary } }, { 221, 61 }, shell::WindowPosition { -751, 581 }, "" },
        { "narrower than the badge", { monitor(10, 0, 100, 40), std::nullopt, {} }, { 220, 60 }, shell::WindowPosition { -50, -10 }, "" },
        { "odd difference truncates toward zero", { monitor(0, 0, 219, 59), std::nullopt, {} }, { 220, 60 }, shell::WindowPosition { 0, 0 }, "" },
        { "clamped to 32 bits", { monitor(std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0), std::nullopt, {} }, { 0, std::numeric_limits<int>::max() },
            shell::WindowPosition { std::numeric_limits<int>::max(), std::numeric_limits<int>::min() }, "" },
        { "no display", { std::nullopt, std::nullopt, {} }, { 220, 60 }, std::nullopt, "no display is available" },
        { "primary query fails", { std::unexpected(std::string("bus gone")), left, { left } }, { 220, 60 }, std::nullopt, "failed to read primary monitor: bus gone" },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        TestApp test;
        test.shell().set_display(entry.display);
        test.shell().set_window_size("badge", entry.badge);
        // Hidden first, so that the visibility check at the end of the loop proves the command
        // itself showed the badge.
        test.shell().hide_window("badge");
        auto reply = test.invoke("badge_center");
        if (!entry.position) {
            expect_error(reply, entry.error);
            // A failed centring must not leave a half-written position in the store.
            EXPECT_FALSE(test.store().has("badge_position_x"));
            continue;
        }
        expect_null(reply);
        EXPECT_EQ(test.shell().window_position("badge")->x, entry.position->x);
        EXPECT_EQ(test.shell().window_position("badge")->y, entry.position->y);
        EXPECT_EQ(test.store().get("badge_position_x"), Json(entry.position->x));
        EXPECT_EQ(test.store().get("badge_position_y"), Json(entry.position->y));
        EXPECT_TRUE(test.shell().is_window_visible("badge"));
    }
}

TEST(BadgeCenter, ReportsASizeThatCannotBeRead)
{
    TestApp test;
    test.shell().set_display({ monitor(0, 0, 800, 600), std::nullopt, {} });
    // The display is valid here, so the only thing that can stop the command is the size query,
    // whose reason is appended to the message.
    test.shell().set_window_size("badge", std::unexpected(std::string("not realised")));
    expect_error(test.invoke("badge_center"), "failed to read badge size: not realised");
}

TEST(ClipboardCopyRich, CopiesTheTrimmedPlainTextOnly)
{
    TestApp test;
    auto state = test.register_state();
    expect_null(test.invoke("clipboard_copy_rich", { { "plainText", "  Bonjour\n" }, { "html", "<b>Bonjour</b>" } }));
    EXPECT_EQ(state->clipboard->get_text().value(), "Bonjour");

    // The text is trimmed before the emptiness test, so spaces alone are refused even though the
    // HTML has content.
    expect_error(test.invoke("clipboard_copy_rich", { { "plainText", "   " }, { "html", "<b>x</b>" } }), "clipboard content is empty");
    expect_error(test.invoke("clipboard_copy_rich", { { "plainText", "x" } }), "command clipboard_copy_rich missing required key html");
    // Neither refusal touched the clipboard: the text from the first call is still there.
    EXPECT_EQ(state->clipboard->get_text().value(), "Bonjour");
}

TEST(ComposeReportEmail, IsAlwaysRefusedWithTheReasonOfItsInput)
{
    TestApp test;
    struct Case {
        Json args;
        std::string error;
    };
    // An input problem is reported ahead of the unsupported platform, so valid input is what
    // reaches the Windows message. An HTML body does not make up for a blank plain text, as the
    // fourth case shows.
    std::vector<Case> const cases = {
        { { { "subject", " " }, { "plainText", "body" } }, "email subject is empty" },
        { { { "subject", "Report" }, { "plainText", "body" } }, "Rich e-mail composition is only supported on Windows" },
        { { { "subject", "Report" }, { "plainText", "body" }, { "htmlBody", "<p>body</p>" } }, "Rich e-mail composition is only supported on Windows" },
        { { { "subject", "Report" }, { "plainText", "\n" }, { "htmlBody", "<p>body</p>" } }, "email body is empty" },
        { { { "plainText", "body" } }, "command compose_report_email missing required key subject" },
    };
    for (auto const& entry : cases)
        expect_error(test.invoke("compose_report_email", entry.args), entry.error);
}
