/*
 * Implements the desktop shell on GTK and WebKitGTK: it owns the windows, tray, dialogs and
 * automation server, and runs the main loop. The thread that creates the shell is its main thread;
 * work from other threads, such as automation requests, comes in through post_to_main(). Requests
 * from pages and from the socket meet in handle_command(), while dialog requests branch off to
 * handle_dialog(). Events go out through emit() to socket clients at once and to pages from the
 * main loop. run() starts the server, creates the windows, calls the setup and then loops until
 * exit().
 */
#include "shell/gtk_shell.h"

#include "common/log.h"
#include "common/panic.h"
#include "common/private_file.h"
#include "lib/embedded_assets.h"
#include "platform/linux/glib_ptr.h"
#include "shell/app_origin.h"
#include "shell/automation_server.h"
#include "shell/desktop_notifier.h"
#include "shell/main_loop_queue.h"
#include "shell/native_dialogs.h"
#include "shell/pixbuf_image.h"
#include "shell/status_icon_tray.h"
#include "shell/tray/status_notifier_item.h"
#include "shell/web_engine_environment.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <mutex>

namespace murmaline::shell {

using platform::linux_desktop::GObjectPtr;

// The web engine's side: one context (storage, network process, the
// application's scheme) shared by every window, and the window icon.
struct GtkShell::WebEngine {
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<GdkPixbuf> icon;
    // Prepared once with the script hashes added, then given both to the application's scheme and
    // to every window.
    std::string policy;
    bool software_painting = false;
};

namespace {

GObjectPtr<WebKitWebContext> web_context(GtkShellOptions const& options)
{
    std::string data_dir;
    std::string cache_dir;
    // Each pair ties an optional folder to the text it fills; a folder that is not set leaves its
    // text empty.
    for (auto const& [path, text] : { std::pair { &options.web_data_dir, &data_dir }, std::pair { &options.web_cache_dir, &cache_dir } }) {
        if (!*path)
            continue;
        // A failure is only logged, and the path is still passed on to the engine.
        if (auto created = common::create_private_dirs(**path); !created)
            logging::warn(logging::Target::App, "Failed to create web storage directory {}: {}", (*path)->string(), created.error());
        *text = (*path)->string();
    }
    // An empty text is passed as null, which leaves the engine its default folder. The context
    // takes its own reference to the manager, so `data` may be released on return.
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(),
        nullptr));
    // The engine's cache model is left as it is: the smallest one kept no
    // memory for a few pages served from our own scheme.
    return GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
}

std::optional<MonitorArea> monitor_area(GdkMonitor* monitor)
{
    if (!monitor)
        return std::nullopt;
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    int const scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports application pixels, and the factor turns them into device pixels: at scale 2, a
    // 1920x1080 area at x 1920 becomes 3840x2160 at x 3840.
    return MonitorArea { area.x * scale, area.y * scale, area.width * scale, area.height * scale };
}

}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(GtkShellOptions options)
{
    if (!g_get_prgname())
        g_set_prgname("murmaline");
    // Unlike gtk_init(), this returns false without a display instead of ending the process, so
    // the caller gets an error to handle.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("no display is available"));
    // GLib accepts the application name once per process, so a second shell keeps the name set by
    // the first.
    static std::once_flag named;
    std::call_once(named, [&] { g_set_application_name(options.config.product_name.c_str()); });
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

// The constructing thread is recorded as the main thread, so run() has to be called on that same
// thread.
GtkShell::GtkShell(GtkShellOptions options)
    : m_options(std::move(options))
    , m_main_thread(std::this_thread::get_id())
    , m_main_loop(std::make_shared<MainLoopQueue>())
    , m_notifier(std::make_unique<DesktopNotifier>(m_options.config.product_name))
    , m_engine(std::make_unique<WebEngine>())
{
    if (!m_options.assets)
        m_options.assets = [](std::string_view path) { return lib::load_embedded_asset(path); };
    m_engine->context = web_context(m_options);
    // Without a GPU the engine's OpenGL is a software renderer, which paints
    // no faster than plain drawing and keeps large buffers and a thread per
    // core in the web process.
    m_engine->software_painting = !has_render_node();
    // Must be complete before the scheme is registered below and before any window is created,
    // since both receive this text.
    m_engine->policy = policy_with_script_hashes(m_options.config.content_security_policy, m_options.config.script_hashes);
    if (m_options.config.window_icon)
        m_engine->icon = pixbuf_from_image(*m_options.config.window_icon);
    register_app_scheme(m_engine->context.get(), m_options.assets, m_engine->policy);
    m_dialogs = std::make_unique<NativeDialogs>(m_options.config.product_name, [this](std::function<void()> task) { post_to_main(std::move(task)); });
}

GtkShell::~GtkShell()
{
    // Joined first, so that no request from the server's thread is posted through this shell while
    // its parts are taken down.
    if (m_server)
        m_server->stop();
    m_status_icon.reset();
    m_notifier_item.reset();
    m_dialogs.reset();
    // The windows go while m_engine still exists: they were set up with bare pointers to its
    // context and icon.
    m_windows.clear();
    m_closed_windows.clear();
    // Null when run() never got as far as the loop, as after a failed setup or an early exit().
    if (m_loop)
        g_main_loop_unref(m_loop);
    // Tasks still queued refer to this shell: they must never run now.
    m_main_loop.reset();
}

void GtkShell::post_to_main(std::function<void()> task)
{
    m_main_loop->post(std::move(task));
}

bool GtkShell::is_main_thread() const
{
    return std::this_thread::get_id() == m_main_thread;
}

void GtkShell::emit(EventTarget const& target, std::string_view event, OrderedJson const& payload)
{
    // Socket clients get every event whatever its target; the target is written into the line.
    // Windows are filtered by label below.
    if (m_server)
        m_server->broadcast_event(target, event, payload);
    // The task owns copies of the target, the name and the JSON text, since the caller's
    // references end with this call. The payload is serialised once for all windows.
    post_to_main([this, target, name = std::string(event), json = payload_json(payload)] {
        for (auto const& window : m_windows)
            if (target.is_all() || window->label() == target.label)
                window->deliver_event(name, json);
    });
}

void GtkShell::create_windows()
{
    for (auto const& spec : m_options.config.windows) {
        WebWindowSetup setup;
        setup.context = m_engine->context.get();
        // Every window shares the first one's web process.
        setup.related_view = m_windows.empty() ? nullptr : m_windows.front()->web_view();
        setup.policy = m_engine->policy;
        setup.software_painting = m_engine->software_painting;
        setup.icon = m_engine->icon.get();
        setup.main_loop = m_main_loop;
        setup.main_thread = m_main_thread;
        WebWindowOwner& owner = *this;
        auto window = std::make_unique<WebWindow>(owner, spec, setup);
        // Applied before show(), so the window does not first appear at its default place and then
        // jump. Only the main window's state is remembered.
        if (spec.label == main_window && m_options.window_state_file)
            if (auto saved = read_window_state(*m_options.window_state_file, main_window))
                window->apply_saved_state(*saved);
        // Hidden windows load their page as well, so it can already be there when they are shown.
        window->load_entry_page();
        if (spec.visible)
            window->show();
        // Only now do find_window() and emit() know the window, and the next one can take its web
        // view as related.
        m_windows.push_back(std::move(window));
    }
}

void GtkShell::start_automation_server()
{
    if (m_options.automation_socket.empty())
        return;
    // Both callbacks run on the server's thread, so they do no more than post the work to the main
    // loop.
    m_server = std::make_unique<AutomationServer>(
        m_options.automation_socket,
        [this](CommandCall call, ReplyFunction reply) { dispatch_command(std::move(call), std::move(reply)); },
        [this](std::vector<std::string> const& args, std::string const& cwd) { deliver_second_instance(args, cwd); });
    if (auto started = m_server->start(); !started) {
        logging::warn(logging::Target::App, "Automation socket unavailable: {}", started.error());
        // The program goes on without the socket; the null pointer is what emit(), run() and the
        // destructor test.
        m_server.reset();
    }
}

int GtkShell::run(std::function<std::expected<void, std::string>()> setup)
{
    // Commands that arrive while the windows and the setup are still in progress are queued as
    // tasks and wait for the loop.
    start_automation_server();
    create_windows();
    // Setup runs before the loop, so before any other event is handled.
    if (setup) {
        if (auto ready = setup(); !ready) {
            // A failed setup ends the process the way a crash does.
            logging::error(logging::Target::App, "Failed to setup app: {}", ready.error());
            // Returns without entering the loop and without saving the window state.
            return 101;
        }
    }
    // The setup may already have called exit(). There was no loop to quit then, so the flag keeps
    // one from starting and running on.
    if (!m_exit_requested) {
        m_loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_loop);
    }
    // Done while the main window may still exist; once it is destroyed, the state saved at its
    // close request stands.
    save_main_window_state();
    if (m_server)
        m_server->stop();
    return m_exit_code;
}

void GtkShell::exit(int code)
{
    // The exit fields and the loop have no lock, so another thread only posts the call and returns
    // before the exit has happened.
    if (!is_main_thread()) {
        post_to_main([this, code] { exit(code); });
        return;
    }
    // If exit() is called again before run() returns, the last code wins.
    m_exit_code = code;
    m_exit_requested = true;
    if (m_loop)
        g_main_loop_quit(m_loop);
}

// Main thread only, as the list has no lock. The pointer is not owned and ends with the window. An
// unknown label gives null, which calls such as show_window() and focus_window() ignore, while
// start_window_drag() and window_outer_size() report an error.
WebWindow* GtkShell::find_window(std::string_view label) const
{
    for (auto const& window : m_windows)
        if (window->label() == label)
            return window.get();
    return nullptr;
}

bool GtkShell::has_window(std::string_view label) const
{
    return find_window(label) != nullptr;
}

void GtkShell::show_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->show();
}

void GtkShell::hide_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->hide();
}

void GtkShell::unminimize_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->unminimize();
}

void GtkShell::minimize_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->minimize();
}

void GtkShell::focus_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->focus();
}

bool GtkShell::is_window_visible(std::string_view label) const
{
    auto* window = find_window(label);
    // An unknown window counts as not visible.
    return window && window->is_visible();
}

void GtkShell::move_window(std::string_view label, WindowPosition position)
{
    if (auto* window = find_window(label))
        window->move(position);
}

std::optional<WindowPosition> GtkShell::window_position(std::string_view label) const
{
    if (auto* window = find_window(label))
        return window->position();
    return std::nullopt;
}

void GtkShell::center_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->center();
}

void GtkShell::reload_window(std::string_view label)
{
    if (auto* window = find_window(label))
        window->reload();
}

std::expected<void, std::string> GtkShell::start_window_drag(std::string_view label)
{
    auto* window = find_window(label);
    if (!window)
        return std::unexpected(std::string("window not found"));
    return window->begin_drag();
}

void GtkShell::prevent_close(std::string_view label)
{
    if (auto* window = find_window(label))
        window->prevent_close();
}

std::expected<std::optional<MonitorArea>, std::string> GtkShell::primary_monitor() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::unexpected(std::string("no display is open"));
    // Three outcomes: an error without a display, an empty value when no monitor is marked as
    // primary, otherwise its area in device pixels.
    return monitor_area(gdk_display_get_primary_monitor(display));
}

std::expected<std::optional<MonitorArea>, std::string> GtkShell::window_monitor(std::string_view label) const
{
    auto* window = find_window(label);
    // An unknown window is not an error here, unlike in window_outer_size(): the answer is simply
    // no monitor.
    return window ? window->monitor() : std::nullopt;
}

std::expected<std::vector<MonitorArea>, std::string> GtkShell::available_monitors() const
{
    std::vector<MonitorArea> monitors;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display the loop never runs and the list is empty, where primary_monitor() would
    // return an error.
    for (int index = 0; display && index < gdk_display_get_n_monitors(display); ++index)
        if (auto area = monitor_area(gdk_display_get_monitor(display, index)))
            monitors.push_back(*area);
    return monitors;
}

std::expected<WindowSize, std::string> GtkShell::window_outer_size(std::string_view label) const
{
    auto* window = find_window(label);
    if (!window)
        return std::unexpected(std::string("window not found"));
    return window->outer_size();
}

// Picks one of two trays. The XEmbed icon is used only when no StatusNotifierWatcher runs and a
// tray manager is present; in the other cases with a session bus a StatusNotifierItem is created,
// even if nothing shows it yet.
std::expected<void, std::string> GtkShell::create_tray(TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_click)
{
    // The handlers run inside GTK callbacks, where nothing may be thrown.
    auto menu = [on_menu = std::move(on_menu)](std::string const& id) { common::run_guarded([&] { on_menu(id); }); };
    auto click = [on_click = std::move(on_click)](TrayIconEvent const& event) { common::run_guarded([&] { on_click(event); }); };
    platform::linux_desktop::GErrorPtr error;
    // A synchronous call: the main thread waits until the session bus answers or fails.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    bool const watcher = bus && tray::status_notifier_watcher_running(bus.get());
    if (!watcher && StatusIconTray::manager_present()) {
        // The handlers are moved away here, so this branch has to return before the second move
        // further down.
        m_status_icon = std::make_unique<StatusIconTray>(spec, std::move(menu), std::move(click));
        return {};
    }
    if (!bus)
        return std::unexpected(fmt::format("no system tray: the session bus is unavailable ({}) and the display has no XEmbed tray",
            platform::linux_desktop::error_text(error)));
    auto const& identifier = m_options.config.identifier;
    auto item = tray::StatusNotifierItem::create(bus.get(), { identifier, identifier }, spec, std::move(menu), std::move(click));
    if (!item)
        return std::unexpected(item.error());
    // Stored before the watcher is checked, so the item stays alive even when an error is returned
    // below, and tray_is_shown() can become true later.
    m_notifier_item = std::move(*item);
    // A panel that starts later (the program may start first at login) still
    // gets the item; until then there is no icon to come back through.
    if (!watcher)
        return std::unexpected(std::string("no system tray is running (no StatusNotifierWatcher on the session bus, no XEmbed tray manager on the display); the icon appears when one starts"));
    return {};
}

bool GtkShell::tray_is_shown() const
{
    // Asked anew on each call, because a panel can appear or vanish while the program runs.
    if (m_notifier_item)
        return m_notifier_item->is_registered();
    return m_status_icon && StatusIconTray::manager_present();
}

std::expected<void, std::string> GtkShell::notify(std::string const& title, std::string const& body)
{
    return m_notifier->show(title, body);
}

void GtkShell::show_dialog(std::string_view window, DialogRequest request, DialogAnswer answer)
{
    if (!is_main_thread()) {
        // The window name is copied into a string, since the view may not outlive this call. The
        // lambda is mutable so that the request and the answer can be moved out of it.
        post_to_main([this, window = std::string(window), request = std::move(request), answer = std::move(answer)]() mutable {
            show_dialog(window, std::move(request), std::move(answer));
        });
        return;
    }
    auto* parent = find_window(window);
    if (!parent) {
        // The answer is called on this path too, so the requester is not left waiting.
        answer(std::unexpected(std::string("window not found")));
        return;
    }
    // The dialog is filed under its parent's label, by which window_destroyed() closes it.
    m_dialogs->show(parent->label(), parent->gtk_window(), std::move(request), std::move(answer));
}

// The permission is checked here, before show_dialog(), which itself only looks for the window.
void GtkShell::handle_dialog(std::string const& label, DialogRequest request, ReplyFunction reply)
{
    // The pages get only the dialogs that the configuration grants them.
    if (std::string const permission = dialog_permission(request); !m_options.config.permits(permission)) {
        logging::warn(logging::Target::App, "Refused the {} dialog to window {}: {} is not granted", dialog_kind_name(request), label, permission);
        reply({ false, OrderedJson(fmt::format("the {} dialog is not allowed", dialog_kind_name(request))) });
        return;
    }
    // The reply moves into the callback and is sent when the dialog has its result, which can be
    // long after this method returned.
    show_dialog(label, std::move(request), [reply = std::move(reply)](std::expected<OrderedJson, std::string> result) {
        if (result)
            reply({ true, std::move(*result) });
        else
            reply({ false, OrderedJson(result.error()) });
    });
}

void GtkShell::dispatch_command(CommandCall call, ReplyFunction reply)
{
    // Called on the server's thread; the handler itself must run on the main one, where the
    // windows may be touched.
    post_to_main([this, call = std::move(call), reply = std::move(reply)]() mutable {
        handle_command(std::move(call), std::move(reply));
    });
}

void GtkShell::handle_command(CommandCall call, ReplyFunction reply)
{
    // Copied first, because the call is moved into the handler and the name is still needed for
    // the error.
    std::string const command = call.command;
    // The handler gets a copy of the reply, so this one can still answer. Returning false means
    // that no such command exists, and a handler doing so must not have replied itself.
    if (!m_command_handler || !m_command_handler(std::move(call), reply))
        reply(command_not_found(command));
}

void GtkShell::deliver_second_instance(std::vector<std::string> args, std::string cwd)
{
    // The handler is looked up when the task runs, not when it is posted, so one that the setup
    // installs in the meantime is used.
    post_to_main([this, args = std::move(args), cwd = std::move(cwd)] {
        if (m_second_instance_handler)
            m_second_instance_handler(args, cwd);
    });
}

void GtkShell::save_main_window_state() const
{
    auto* window = find_window(main_window);
    // With the main window gone nothing is written, and the file keeps what was saved earlier.
    if (!window || !m_options.window_state_file)
        return;
    if (auto saved = write_window_state(*m_options.window_state_file, main_window, window->saved_state()); !saved)
        logging::warn(logging::Target::App, "Failed to save the window state: {}", saved.error());
}

void GtkShell::window_event(WindowEvent const& event)
{
    // Kept before the close is handled: the handler may hide the window or
    // end the application.
    if (event.kind == WindowEventKind::CloseRequested && event.label == main_window)
        save_main_window_state();
    // Guarded because window events arise in GTK callbacks, and an exception must not pass through
    // C frames.
    if (m_window_handler)
        common::run_guarded([&] { m_window_handler(event); });
}

void GtkShell::window_destroyed(std::string const& label)
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if ((*it)->label() != label)
            continue;
        // The window is still inside its own signal: it is freed later.
        m_closed_windows.push_back(std::move(*it));
        // After this find_window() no longer returns the window, so the Destroyed handler below
        // already sees it as gone. The iterator is invalid now, hence the break.
        m_windows.erase(it);
        // Clears all windows closed by the time it runs, so after several closings the later tasks
        // find an empty list.
        post_to_main([this] { m_closed_windows.clear(); });
        break;
    }
    m_dialogs->close_for(label);
    window_event({ label, WindowEventKind::Destroyed, {} });
}

void GtkShell::page_request(std::string const& label, BridgeRequest request, ReplyFunction reply)
{
    // Dialog requests are answered by the shell and never reach the command handler; their command
    // text is empty.
    if (request.dialog) {
        handle_dialog(label, std::move(*request.dialog), std::move(reply));
        return;
    }
    // The label goes along as the window the command came from. The call is direct, not posted as
    // it is for socket requests.
    handle_command({ std::move(request.command), std::move(request.args), label }, std::move(reply));
}

void GtkShell::page_loaded(std::string const& label)
{
    logging::debug(logging::Target::App, "Page of window {} loaded", label);
    if (m_page_load_observer)
        common::run_guarded([&] { m_page_load_observer(label); });
}

void GtkShell::run_script(std::string_view label, std::string const& body, std::function<void(std::expected<std::string, std::string>)> done)
{
    auto* window = find_window(label);
    if (!window) {
        // With an unknown window the callback runs before this method returns, so the caller must
        // be ready for it by then.
        done(std::unexpected(std::string("window not found")));
        return;
    }
    window->run_script(body, std::move(done));
}

bool GtkShell::activate_tray_item(std::string_view id)
{
    // Works on the XEmbed icon only; with a StatusNotifierItem, or no tray at all, the result is
    // false.
    return m_status_icon && m_status_icon->activate_item(id);
}

void GtkShell::deliver_tray_button(MouseButton button, MouseButtonState state)
{
    // Likewise, without an XEmbed icon the button event is dropped.
    if (m_status_icon)
        m_status_icon->deliver_button(button, state);
}

}
