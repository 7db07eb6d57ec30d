/*
 * Plays the part of a windowing shell without drawing anything. Calls from the program change
 * m_windows and leave a text line in m_requests, or add to m_events, while a test reads snapshots
 * of these and drives the other direction by firing window events and tray clicks into the stored
 * handlers. The recorded state is shared between threads under m_mutex, which is not recursive.
 * Tasks, handlers and dialog answers therefore run with it released, since they may call straight
 * back into the shell.
 */
#include "support/recording_shell.h"

#include <fmt/format.h>

namespace murmaline::testing {

// Windows are added nowhere else, so one that is closed or removed stays gone for the rest of this
// shell's life.
RecordingShell::RecordingShell()
{
    m_windows["main"] = {};
    m_windows["badge"] = {};
}

void RecordingShell::post_to_main(std::function<void()> task)
{
    // A task that posts another runs it nested, before its own remaining lines, where a queue
    // would run it afterwards.
    task();
}

void RecordingShell::emit(shell::EventTarget const& target, std::string_view event, OrderedJson const& payload)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ target.label, std::string(event), payload });
    }
    // All waiters are woken because each may be waiting for a different event name. The lock is
    // already released, so a woken waiter need not block on it.
    m_event_added.notify_all();
}

bool RecordingShell::has_window(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    return m_windows.find(label) != m_windows.end();
}

// The caller must hold m_mutex. Taking it here would deadlock, as the callers lock it before they
// look up the window.
void RecordingShell::record(std::string request)
{
    m_requests.push_back(std::move(request));
}

void RecordingShell::show_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) {
        it->second.visible = true;
        record(fmt::format("show {}", label));
    }
}

void RecordingShell::hide_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) {
        it->second.visible = false;
        record(fmt::format("hide {}", label));
    }
}

// Leaves the visible flag alone, as minimize_window() does: a hidden window still counts as hidden
// until show_window().
void RecordingShell::unminimize_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.find(label) != m_windows.end())
        record(fmt::format("unminimize {}", label));
}

void RecordingShell::minimize_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.find(label) != m_windows.end())
        record(fmt::format("minimize {}", label));
}

void RecordingShell::focus_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.find(label) != m_windows.end())
        record(fmt::format("focus {}", label));
}

bool RecordingShell::is_window_visible(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second.visible;
}

void RecordingShell::move_window(std::string_view label, shell::WindowPosition position)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) {
        it->second.position = position;
        record(fmt::format("move {} {} {}", label, position.x, position.y));
    }
}

// A window that was never moved answers its initial position. center_window() does not change it
// either, as it only records the request.
std::optional<shell::WindowPosition> RecordingShell::window_position(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end())
        return it->second.position;
    return std::nullopt;
}

void RecordingShell::center_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.find(label) != m_windows.end())
        record(fmt::format("center {}", label));
}

void RecordingShell::reload_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.find(label) != m_windows.end())
        record(fmt::format("reload {}", label));
}

std::expected<void, std::string> RecordingShell::start_window_drag(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    // Here an unknown window is an error, where the show, hide and move requests silently ignore
    // it.
    if (m_windows.find(label) == m_windows.end())
        return std::unexpected(std::string("window not found"));
    record(fmt::format("drag {}", label));
    return {};
}

std::expected<void, std::string> RecordingShell::create_tray(shell::TraySpec const& spec, shell::TrayMenuHandler on_menu, shell::TrayClickHandler on_click)
{
    if (m_tray_failure) {
        // set_tray_shown() locks m_mutex itself, so it must be called without the lock. The return
        // that follows keeps the earlier tray and handlers, so after a failed first attempt tray
        // clicks do nothing.
        set_tray_shown(false);
        return std::unexpected(*m_tray_failure);
    }
    m_tray = spec;
    m_tray_menu = std::move(on_menu);
    m_tray_click = std::move(on_click);
    return {};
}

std::expected<void, std::string> RecordingShell::notify(std::string const& title, std::string const& body)
{
    std::lock_guard lock(m_mutex);
    // A notification that fails is not added to the list, so notifications() holds just those that
    // succeeded.
    if (m_notify_failure)
        return std::unexpected(*m_notify_failure);
    m_notifications.emplace_back(title, body);
    return {};
}

void RecordingShell::show_dialog(std::string_view window, shell::DialogRequest request, shell::DialogAnswer answer)
{
    // Worked out first because the request is moved into m_dialogs below. The scripted answer is
    // copied over it and stays set for later dialogs.
    std::expected<OrderedJson, std::string> result = shell::cancelled_dialog_answer(request);
    {
        std::lock_guard lock(m_mutex);
        record(fmt::format("dialog {} {}", shell::dialog_kind_name(request), window));
        m_dialogs.push_back(std::move(request));
        if (m_dialog_answer)
            result = *m_dialog_answer;
    }
    // Called after the lock is dropped, so the callback may open another dialog or inspect the
    // shell.
    answer(std::move(result));
}

std::vector<shell::DialogRequest> RecordingShell::dialogs() const
{
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}

void RecordingShell::prevent_close(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    // Holds one label, so a later call replaces an earlier one. The window is not looked up, and
    // the request is recorded even for an unknown label.
    m_close_prevented = std::string(label);
    record(fmt::format("prevent_close {}", label));
}

std::expected<std::optional<shell::MonitorArea>, std::string> RecordingShell::primary_monitor() const
{
    std::lock_guard lock(m_mutex);
    return m_display.primary;
}

std::expected<std::optional<shell::MonitorArea>, std::string> RecordingShell::window_monitor(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    // An unknown window gives a successful answer without a monitor, whereas window_outer_size()
    // reports an error for it.
    if (m_windows.find(label) == m_windows.end())
        return std::nullopt;
    return m_display.current;
}

std::expected<std::vector<shell::MonitorArea>, std::string> RecordingShell::available_monitors() const
{
    std::lock_guard lock(m_mutex);
    return m_display.monitors;
}

std::expected<shell::WindowSize, std::string> RecordingShell::window_outer_size(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::unexpected(std::string("window not found"));
    return it->second.size;
}

void RecordingShell::set_display(Display display)
{
    std::lock_guard lock(m_mutex);
    m_display = std::move(display);
}

// Passing an error makes window_outer_size() fail with it for that window. Unknown labels are
// ignored.
void RecordingShell::set_window_size(std::string const& label, std::expected<shell::WindowSize, std::string> size)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end())
        it->second.size = std::move(size);
}

void RecordingShell::exit(int code)
{
    std::lock_guard lock(m_mutex);
    // Stops nothing: the code is kept for exit_code(), and a second call overwrites it. run()
    // returns its own result regardless.
    m_exit_code = code;
}

int RecordingShell::run(std::function<std::expected<void, std::string>()> setup)
{
    auto result = setup();
    return result ? 0 : 1;
}

std::vector<RecordedEvent> RecordingShell::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> RecordingShell::events_named(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedEvent> result;
    for (auto const& event : m_events)
        if (event.name == name)
            result.push_back(event);
    return result;
}

bool RecordingShell::wait_for_event(std::string_view name, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Counts over the whole record each time, so events emitted before the call count too: with a
    // count of 2 and one already recorded, one more is enough. The wait releases the lock, which
    // lets emit() add events meanwhile. False means the time ran out first.
    return m_event_added.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (auto const& event : m_events)
            if (event.name == name)
                ++seen;
        return seen >= count;
    });
}

void RecordingShell::clear_events()
{
    std::lock_guard lock(m_mutex);
    // Requests, notifications and dialogs stay; a later wait_for_event() counts from zero.
    m_events.clear();
}

std::vector<std::string> RecordingShell::window_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::pair<std::string, std::string>> RecordingShell::notifications() const
{
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

std::optional<int> RecordingShell::exit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

bool RecordingShell::tray_is_shown() const
{
    std::lock_guard lock(m_mutex);
    return m_tray_shown;
}

void RecordingShell::set_tray_shown(bool shown)
{
    std::lock_guard lock(m_mutex);
    m_tray_shown = shown;
}

void RecordingShell::click_tray_item(std::string const& id) const
{
    if (m_tray_menu)
        m_tray_menu(id);
}

void RecordingShell::click_tray_icon(shell::TrayIconEvent const& event) const
{
    if (m_tray_click)
        m_tray_click(event);
}

void RecordingShell::fire_window_event(shell::WindowEvent const& event)
{
    {
        std::lock_guard lock(m_mutex);
        // Forgets a veto from an earlier event, which would otherwise keep this window open too.
        m_close_prevented.reset();
    }
    // Runs unlocked because the handler answers a close request through prevent_close(), which
    // takes m_mutex.
    if (m_window_handler)
        m_window_handler(event);
    if (event.kind != shell::WindowEventKind::CloseRequested)
        return;
    std::lock_guard lock(m_mutex);
    // An unset veto equals no label. If the handler prevented "badge" while "main" is closing,
    // "main" is still erased and "close main" recorded; had it prevented "main", nothing would
    // happen. An unknown window erases nothing and so records nothing.
    if (m_close_prevented != event.label && m_windows.erase(event.label) > 0)
        record(fmt::format("close {}", event.label));
}

// Leaves no request and calls no handler, unlike a close through fire_window_event().
void RecordingShell::remove_window(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(label);
}

}
