#pragma once

// The shell without a display: the main thread runs a task queue, the two
// windows exist as state only (so commands that address them behave), and
// the automation socket is the only way in and out.

#include "shell/automation_server.h"
#include "shell/shell.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace murmaline::shell {

class HeadlessShell final : public Shell {
public:
    // `socket_path` empty: no automation socket (tests).
    explicit HeadlessShell(std::filesystem::path socket_path);
    ~HeadlessShell() override;

    void post_to_main(std::function<void()> task) override;
    bool is_main_thread() const override;
    void emit(EventTarget const& target, std::string_view event, OrderedJson const& payload) override;

    bool has_window(std::string_view label) const override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void unminimize_window(std::string_view) override { }
    void focus_window(std::string_view) override { }
    bool is_window_visible(std::string_view label) const override;
    void move_window(std::string_view label, WindowPosition position) override;
    std::optional<WindowPosition> window_position(std::string_view label) const override;
    void center_window(std::string_view) override { }
    void reload_window(std::string_view) override { }
    std::expected<void, std::string> start_window_drag(std::string_view label) override;
    std::expected<void, std::string> create_tray(TraySpec const&, TrayMenuHandler, TrayClickHandler) override;
    std::expected<void, std::string> notify(std::string const& title, std::string const& body) override;
    // Answers "dialogs need a display".
    void show_dialog(std::string_view window, DialogRequest request, DialogAnswer answer) override;
    void exit(int code) override;

    void set_command_handler(CommandHandler handler) override { m_command_handler = std::move(handler); }
    void set_window_event_handler(WindowEventHandler handler) override { m_window_handler = std::move(handler); }
    void set_second_instance_handler(SecondInstanceHandler handler) override { m_second_instance_handler = std::move(handler); }

    // Starts the automation socket, runs setup, then the task loop.
    int run(std::function<std::expected<void, std::string>()> setup) override;

private:
    struct WindowState {
        bool visible = true;
        WindowPosition position;
    };

    std::filesystem::path m_socket_path;
    std::unique_ptr<AutomationServer> m_server;
    std::thread::id m_main_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_task_ready;
    std::deque<std::function<void()>> m_tasks;
    std::optional<int> m_exit_code;
    std::map<std::string, WindowState, std::less<>> m_windows;

    CommandHandler m_command_handler;
    WindowEventHandler m_window_handler;
    SecondInstanceHandler m_second_instance_handler;
};

}
