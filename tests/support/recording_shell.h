#pragma once

#include "shell/shell.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace murmaline::testing {

struct RecordedEvent {
    std::string target; // "*" or a window label
    std::string name;
    OrderedJson payload;
};

// A shell for tests: records every event and window request, keeps window
// state in memory, and runs main-thread tasks on the calling thread at once
// (`post_to_main`) so that flows can be driven without an event loop.
class RecordingShell final : public shell::Shell {
public:
    RecordingShell();

    void post_to_main(std::function<void()> task) override;
    bool is_main_thread() const override { return true; }
    void emit(shell::EventTarget const& target, std::string_view event, OrderedJson const& payload) override;

    bool has_window(std::string_view label) const override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void minimize_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    bool is_window_visible(std::string_view label) const override;
    void move_window(std::string_view label, shell::WindowPosition position) override;
    std::optional<shell::WindowPosition> window_position(std::string_view label) const override;
    void center_window(std::string_view label) override;
    void reload_window(std::string_view label) override;
    std::expected<void, std::string> start_window_drag(std::string_view label) override;
    void prevent_close(std::string_view label) override;
    std::expected<std::optional<shell::MonitorArea>, std::string> primary_monitor() const override;
    std::expected<std::optional<shell::MonitorArea>, std::string> window_monitor(std::string_view label) const override;
    std::expected<std::vector<shell::MonitorArea>, std::string> available_monitors() const override;
    std::expected<shell::WindowSize, std::string> window_outer_size(std::string_view label) const override;
    std::expected<void, std::string> create_tray(shell::TraySpec const& spec, shell::TrayMenuHandler on_menu, shell::TrayClickHandler on_click) override;
    // A desktop with a tray unless told otherwise (or the tray failed).
    bool tray_is_shown() const override;
    std::expected<void, std::string> notify(std::string const& title, std::string const& body) override;
    // Records "dialog <kind> <window>" and answers the scripted answer, or
    // as the user's cancel when none was given.
    void show_dialog(std::string_view window, shell::DialogRequest request, shell::DialogAnswer answer) override;
    void exit(int code) override;
    void set_command_handler(shell::CommandHandler handler) override { m_command_handler = std::move(handler); }
    void set_window_event_handler(shell::WindowEventHandler handler) override { m_window_handler = std::move(handler); }
    void set_second_instance_handler(shell::SecondInstanceHandler handler) override { m_second_instance_handler = std::move(handler); }
    int run(std::function<std::expected<void, std::string>()> setup) override;

    // Inspection.
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    // Waits until an event of that name has been emitted `count` times.
    bool wait_for_event(std::string_view name, size_t count, std::chrono::milliseconds timeout) const;
    void clear_events();
    // "show main", "hide main", "move badge 10 20", ... in call order.
    std::vector<std::string> window_requests() const;
    std::vector<std::pair<std::string, std::string>> notifications() const;
    std::optional<int> exit_code() const;
    shell::TraySpec const* tray() const { return m_tray ? &*m_tray : nullptr; }
    void click_tray_item(std::string const& id) const;
    void click_tray_icon(shell::TrayIconEvent const& event) const;
    // Delivers a window event to the installed handler. A close request that
    // the handler does not prevent closes the window, as a real shell does.
    void fire_window_event(shell::WindowEvent const& event);
    void remove_window(std::string const& label);
    void set_tray_failure(std::string message) { m_tray_failure = std::move(message); }
    void set_tray_shown(bool shown);
    void set_notify_failure(std::string message) { m_notify_failure = std::move(message); }
    void set_dialog_answer(std::expected<OrderedJson, std::string> answer) { m_dialog_answer = std::move(answer); }
    std::vector<shell::DialogRequest> dialogs() const;
    // The display: monitors and window sizes the display queries answer.
    struct Display {
        std::expected<std::optional<shell::MonitorArea>, std::string> primary = std::nullopt;
        std::optional<shell::MonitorArea> current; // the monitor of every window
        std::vector<shell::MonitorArea> monitors;
    };
    void set_display(Display display);
    void set_window_size(std::string const& label, std::expected<shell::WindowSize, std::string> size);

private:
    struct WindowState {
        bool visible = true;
        shell::WindowPosition position;
        std::expected<shell::WindowSize, std::string> size = shell::WindowSize { 220, 60 };
    };
    void record(std::string request);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_event_added;
    std::vector<RecordedEvent> m_events;
    std::vector<std::string> m_requests;
    std::map<std::string, WindowState, std::less<>> m_windows;
    std::vector<std::pair<std::string, std::string>> m_notifications;
    std::optional<int> m_exit_code;
    std::optional<shell::TraySpec> m_tray;
    std::optional<std::string> m_tray_failure;
    bool m_tray_shown = true;
    std::optional<std::string> m_notify_failure;
    std::optional<std::expected<OrderedJson, std::string>> m_dialog_answer;
    std::vector<shell::DialogRequest> m_dialogs;
    Display m_display;
    std::optional<std::string> m_close_prevented;
    shell::TrayMenuHandler m_tray_menu;
    shell::TrayClickHandler m_tray_click;
    shell::CommandHandler m_command_handler;
    shell::WindowEventHandler m_window_handler;
    shell::SecondInstanceHandler m_second_instance_handler;
};

}
