/*
 * Handles commands for the main and badge windows, the clipboard and report e-mail. The window
 * handlers ask the shell whether their window exists before acting on it; a handler that succeeds
 * answers with null, a failure is an error text. Centring the badge runs from picking a monitor
 * through moving the window to storing its position, and the other handlers here leave the
 * settings store alone.
 */
#include "commands/window_commands.h"

#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/tray.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace murmaline::commands {

namespace {

constexpr char const* badge_unavailable = "badge window is unavailable";

CommandResult focus_main_window(CommandContext const& context)
{
    auto section = context.args.optional_text("section");
    if (!section)
        return std::unexpected(section.error());
    auto& shell = context.app.shell();
    if (!shell.has_window(shell::main_window))
        return std::unexpected(std::string("main window is unavailable"));
    // Brought back and shown before the focus call, so that the focus goes to a window that is on
    // screen.
    shell.unminimize_window(shell::main_window);
    shell.show_window(shell::main_window);
    shell.focus_window(shell::main_window);
    // The outer level is the argument check, the inner one whether a section was given; without
    // one the window comes forward and no event is sent.
    if (*section)
        context.app.emit_all_text(lib::tray_navigate_event, **section);
    return OrderedJson(nullptr);
}

CommandResult set_badge_visible(CommandContext const& context)
{
    auto visible = context.args.boolean("visible");
    if (!visible)
        return std::unexpected(visible.error());
    auto& shell = context.app.shell();
    if (!shell.has_window(shell::badge_window))
        return std::unexpected(std::string(badge_unavailable));
    if (*visible)
        shell.show_window(shell::badge_window);
    else
        shell.hide_window(shell::badge_window);
    return OrderedJson(nullptr);
}

// The primary monitor, else the badge's own, else the first one.
std::expected<shell::MonitorArea, std::string> monitor_for_badge(shell::Shell const& shell)
{
    // A failure to read the primary monitor ends the search, while a successful answer of none
    // goes on to the next choice.
    auto primary = shell.primary_monitor();
    if (!primary)
        return std::unexpected(fmt::format("failed to read primary monitor: {}", primary.error()));
    if (*primary)
        return **primary;
    // Failures of this query and the next are not reported; they count as having no monitor to
    // offer.
    if (auto current = shell.window_monitor(shell::badge_window); current && *current)
        return **current;
    if (auto monitors = shell.available_monitors(); monitors && !monitors->empty())
        return monitors->front();
    return std::unexpected(std::string("no display is available"));
}

int centred_coordinate(int monitor_origin, int monitor_extent, int window_extent)
{
    // 64-bit arithmetic; the division truncates toward zero, then the result
    // is clamped to the 32-bit range of window positions.
    int64_t const offset = (static_cast<int64_t>(monitor_extent) - window_extent) / 2;
    // For an origin of 1920, a width of 2560 and a window of 300 the offset is 1130 and the
    // position 3050. A window wider than its monitor gets a negative offset: 100 - 301 = -201
    // halves to -100, so it overhangs on both sides.
    int64_t const position = static_cast<int64_t>(monitor_origin) + offset;
    return static_cast<int>(std::clamp<int64_t>(position, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The monitor and the size are both read before the badge moves, so a failure of either leaves it
// where it was.
CommandResult badge_center(CommandContext const& context)
{
    auto& shell = context.app.shell();
    if (!shell.has_window(shell::badge_window))
        return std::unexpected(std::string(badge_unavailable));
    auto monitor = monitor_for_badge(shell);
    if (!monitor)
        return std::unexpected(monitor.error());
    auto size = shell.window_outer_size(shell::badge_window);
    if (!size)
        return std::unexpected(fmt::format("failed to read badge size: {}", size.error()));

    shell::WindowPosition const position {
        centred_coordinate(monitor->x, monitor->width, size->width),
        centred_coordinate(monitor->y, monitor->height, size->height),
    };
    shell.move_window(shell::badge_window, position);

    // Both coordinates go into one save, so the file does not get a new x with an old y.
    auto store = context.app.open_settings_store();
    if (!store)
        return std::unexpected(fmt::format("failed to open settings store: {}", store.error()));
    (*store)->set("badge_position_x", position.x);
    (*store)->set("badge_position_y", position.y);
    if (auto saved = (*store)->save(); !saved)
        return std::unexpected(fmt::format("failed to persist badge position: {}", saved.error()));

    // Comes last, so that a hidden badge appears at its new place instead of jumping there.
    shell.show_window(shell::badge_window);
    return OrderedJson(nullptr);
}

CommandResult badge_reload(CommandContext const& context)
{
    auto& shell = context.app.shell();
    if (!shell.has_window(shell::badge_window))
        return std::unexpected(std::string(badge_unavailable));
    shell.reload_window(shell::badge_window);
    return OrderedJson(nullptr);
}

CommandResult badge_start_drag(CommandContext const& context)
{
    auto& shell = context.app.shell();
    // Unlike the other badge commands, this one treats a missing badge as nothing to do, not as an
    // error.
    if (!shell.has_window(shell::badge_window))
        return OrderedJson(nullptr);
    shell.focus_window(shell::badge_window);
    if (auto dragging = shell.start_window_drag(shell::badge_window); !dragging)
        return std::unexpected(dragging.error());
    return OrderedJson(nullptr);
}

// The page may hand over rich text, but the clipboard takes plain text only.
CommandResult clipboard_copy_rich(CommandContext const& context)
{
    auto plain_text = context.args.text("plainText");
    if (!plain_text)
        return std::unexpected(plain_text.error());
    // The rich version is checked but not used; a call that fails this check ends before the
    // clipboard is touched.
    if (auto html = context.args.text("html"); !html)
        return std::unexpected(html.error());
    // The trimmed text is what gets copied. Blank text is refused, which keeps the clipboard's
    // present content.
    std::string const text = common::trim(*plain_text);
    if (text.empty())
        return std::unexpected(std::string("clipboard content is empty"));
    if (auto copied = context.app.app_state()->clipboard->set_text(text); !copied)
        return std::unexpected(copied.error().to_string());
    return OrderedJson(nullptr);
}

// Rich e-mail composition exists on another platform only; the checks of the
// subject and body still come first.
CommandResult compose_report_email(CommandContext const& context)
{
    auto subject = context.args.text("subject");
    if (!subject)
        return std::unexpected(subject.error());
    auto plain_text = context.args.text("plainText");
    if (!plain_text)
        return std::unexpected(plain_text.error());
    if (auto html_body = context.args.optional_text("htmlBody"); !html_body)
        return std::unexpected(html_body.error());
    // Every path ends in an error, and the order of the checks decides which. A blank subject is
    // named before a blank body: "Weekly" with a body of spaces gives "email body is empty", and
    // with "Hello" as the body it gives the platform message.
    if (common::trim(*subject).empty())
        return std::unexpected(std::string("email subject is empty"));
    if (!common::trim(*plain_text).empty())
        return std::unexpected(std::string("Rich e-mail composition is only supported on Windows"));
    return std::unexpected(std::string("email body is empty"));
}

}

void register_window_commands(CommandTable& table)
{
    table.add("focus_main_window", Execution::Synchronous, focus_main_window);
    table.add("set_badge_visible", Execution::Synchronous, set_badge_visible);
    table.add("badge_center", Execution::Synchronous, badge_center);
    table.add("badge_reload", Execution::Synchronous, badge_reload);
    table.add("badge_start_drag", Execution::Synchronous, badge_start_drag);
    table.add("clipboard_copy_rich", Execution::Synchronous, clipboard_copy_rich);
    table.add("compose_report_email", Execution::Synchronous, compose_report_email);
    register_opening_commands(table);
}

}
