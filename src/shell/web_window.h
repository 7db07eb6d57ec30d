#pragma once

// One window of the GTK shell: a toplevel GtkWindow holding a WebKit view
// that shows a page of the application's origin, with the bridge script in
// it and navigation locked to that origin. Main thread only.

#include "common/rgba_image.h"
#include "lib/app_config.h"
#include "shell/bridge_protocol.h"
#include "shell/shell.h"
#include "shell/window_state_file.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GdkPixbuf GdkPixbuf;

namespace murmaline::shell {

class MainLoopQueue;

// What a window reports to the shell that owns it (main thread).
class WebWindowOwner {
public:
    virtual void window_event(WindowEvent const& event) = 0;
    // The window is gone; the owner drops it (not from inside this call).
    virtual void window_destroyed(std::string const& label) = 0;
    // A request of the window's page. `reply` may be called from any thread.
    virtual void page_request(std::string const& label, BridgeRequest request, ReplyFunction reply) = 0;
    // A page of the application's origin finished loading.
    virtual void page_loaded(std::string const& label) = 0;

protected:
    ~WebWindowOwner() = default;
};

struct WebWindowSetup {
    WebKitWebContext* context = nullptr;
    // The view whose web process this one shares, or none.
    WebKitWebView* related_view = nullptr;
    std::string policy;
    // Paint without OpenGL (no GPU on this machine).
    bool software_painting = false;
    GdkPixbuf* icon = nullptr;
    std::weak_ptr<MainLoopQueue> main_loop;
    std::thread::id main_thread;
};

class WebWindow {
public:
    // Creates the window hidden; `load` and `show` follow.
    WebWindow(WebWindowOwner& owner, lib::WindowSpec spec, WebWindowSetup const& setup);
    ~WebWindow();
    WebWindow(WebWindow const&) = delete;
    WebWindow& operator=(WebWindow const&) = delete;

    std::string const& label() const { return m_spec.label; }
    lib::WindowSpec const& spec() const { return m_spec; }
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    void load_entry_page();
    void show();
    void hide();
    void unminimize();
    void minimize();
    void focus();
    bool is_visible() const;
    void reload();

    // Positions and sizes in physical pixels (logical pixels times the
    // window's scale factor).
    void move(WindowPosition position);
    WindowPosition position() const;
    WindowSize outer_size() const;
    std::optional<MonitorArea> monitor() const;
    void center();
    std::expected<void, std::string> begin_drag();

    // During the owner's handling of a close request: keep the window.
    void prevent_close() { m_close_prevented = true; }

    SavedWindowState saved_state() const;
    void apply_saved_state(SavedWindowState const& state);

    // Hands an event to the page's listeners.
    void deliver_event(std::string_view name, std::string const& payload_json);
    // Runs `body` (the body of an async function) in the page; answers the
    // JSON text of its result or the error's message.
    void run_script(std::string const& body, std::function<void(std::expected<std::string, std::string>)> done);

private:
    void create_view(WebWindowSetup const& setup);
    void connect_signals();
    void remember_normal_geometry();
    int scale() const;

    // The GTK and WebKit signal handlers (web_window.cpp).
    friend struct WebWindowSignals;

    WebWindowOwner& m_owner;
    lib::WindowSpec m_spec;
    std::weak_ptr<MainLoopQueue> m_main_loop;
    std::thread::id m_main_thread;
    GtkWindow* m_window = nullptr; // a reference of our own
    WebKitWebView* m_view = nullptr; // owned by the window
    WebKitUserContentManager* m_content = nullptr; // a reference of our own
    bool m_destroyed = false;
    bool m_close_prevented = false;
    bool m_maximized = false;
    bool m_fullscreen = false;
    std::optional<WindowPosition> m_last_position;
    SavedWindowState m_normal_geometry;
};

}
