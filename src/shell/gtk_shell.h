#pragma once

// The shell on a desktop: GTK 3 windows with WebKitGTK pages served from the
// application's own origin, the bridge to the commands, the tray and desktop
// notifications, all driven by the GLib main loop of the thread that created
// the shell (the main thread).

#include "shell/gtk_shell_options.h"
#include "shell/shell.h"
#include "shell/web_window.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace murmaline::shell {

class AutomationServer;
class DesktopNotifier;
class MainLoopQueue;
class NativeDialogs;
class StatusIconTray;
namespace tray {
class StatusNotifierItem;
}

class GtkShell final : public Shell, private WebWindowOwner {
public:
    // Opens the display; fails when there is none. Call on the thread that
    // will run the event loop.
    static std::expected<std::unique_ptr<GtkShell>, std::string> create(GtkShellOptions options);
    ~GtkShell() override;

    void post_to_main(std::function<void()> task) override;
    bool is_main_thread() const override;
    void emit(EventTarget const& target, std::string_view event, OrderedJson const& payload) override;

    bool has_window(std::string_view label) const override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void minimize_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    bool is_window_visible(std::string_view label) const override;
    void move_window(std::string_view label, WindowPosition position) override;
    std::optional<WindowPosition> window_position(std::string_view label) const override;
    void center_window(std::string_view label) override;
    void reload_window(std::string_view label) override;
    std::expected<void, std::string> start_window_drag(std::string_view label) override;
    void prevent_close(std::string_view label) override;

    std::expected<std::optional<MonitorArea>, std::string> primary_monitor() const override;
    std::expected<std::optional<MonitorArea>, std::string> window_monitor(std::string_view label) const override;
    std::expected<std::vector<MonitorArea>, std::string> available_monitors() const override;
    std::expected<WindowSize, std::string> window_outer_size(std::string_view label) const override;

    // A StatusNotifierItem when a watcher runs on the session bus, else the
    // XEmbed icon when the display has a tray manager. With neither, the
    // item still waits for a watcher, and the answer is an error.
    std::expected<void, std::string> create_tray(TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_click) override;
    bool tray_is_shown() const override;
    std::expected<void, std::string> notify(std::string const& title, std::string const& body) override;
    void show_dialog(std::string_view window, DialogRequest request, DialogAnswer answer) override;
    void exit(int code) override;

    void set_command_handler(CommandHandler handler) override { m_command_handler = std::move(handler); }
    void set_window_event_handler(WindowEventHandler handler) override { m_window_handler = std::move(handler); }
    void set_second_instance_handler(SecondInstanceHandler handler) override { m_second_instance_handler = std::move(handler); }
    int run(std::function<std::expected<void, std::string>()> setup) override;

    // Runs a command as a page of `call.window` would; any thread. `reply`
    // is called once, on any thread.
    void dispatch_command(CommandCall call, ReplyFunction reply);
    // A later launch's arguments, handed to the handler on the main thread;
    // any thread.
    void deliver_second_instance(std::vector<std::string> args, std::string cwd);

    // For tests and diagnostics (main thread): runs the body of an async
    // function in a window's page and answers its result as JSON text.
    void run_script(std::string_view label, std::string const& body, std::function<void(std::expected<std::string, std::string>)> done);
    // Called on the main thread each time a window's page has loaded.
    void set_page_load_observer(std::function<void(std::string const& label)> observer) { m_page_load_observer = std::move(observer); }
    // The XEmbed icon's menu entries and buttons.
    bool activate_tray_item(std::string_view id);
    void deliver_tray_button(MouseButton button, MouseButtonState state);

private:
    explicit GtkShell(GtkShellOptions options);

    void start_automation_server();
    void create_windows();
    WebWindow* find_window(std::string_view label) const;
    void save_main_window_state() const;
    void handle_command(CommandCall call, ReplyFunction reply);
    void handle_dialog(std::string const& label, DialogRequest request, ReplyFunction reply);

    void window_event(WindowEvent const& event) override;
    void window_destroyed(std::string const& label) override;
    void page_request(std::string const& label, BridgeRequest request, ReplyFunction reply) override;
    void page_loaded(std::string const& label) override;

    GtkShellOptions m_options;
    std::thread::id m_main_thread;
    std::shared_ptr<MainLoopQueue> m_main_loop;
    std::unique_ptr<DesktopNotifier> m_notifier;
    struct WebEngine;
    std::unique_ptr<WebEngine> m_engine;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    std::vector<std::unique_ptr<WebWindow>> m_closed_windows;
    std::unique_ptr<StatusIconTray> m_status_icon;
    std::unique_ptr<tray::StatusNotifierItem> m_notifier_item;
    std::unique_ptr<NativeDialogs> m_dialogs;
    std::unique_ptr<AutomationServer> m_server;
    GMainLoop* m_loop = nullptr;
    bool m_exit_requested = false;
    int m_exit_code = 0;

    CommandHandler m_command_handler;
    WindowEventHandler m_window_handler;
    SecondInstanceHandler m_second_instance_handler;
    std::function<void(std::string const& label)> m_page_load_observer;
};

}
