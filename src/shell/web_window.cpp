/*
 * Wraps one GTK window holding one WebKit view, and converts between GTK's logical pixels and the
 * device pixels its callers use. The constructor builds the window, then the view with its
 * settings and bridge script, and connects the signals last; load_entry_page() and show() then
 * load and show it. GTK may destroy the window while this object lives on, which is what the
 * m_destroyed checks are for. Events and scripts go to the page through deliver_event() and
 * run_script(). The geometry saved for later stays in logical pixels, unlike the values of move(),
 * position(), outer_size() and monitor().
 */
#include "shell/web_window.h"

#include "common/text.h"
#include "platform/linux/glib_ptr.h"
#include "shell/app_origin.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace murmaline::shell {

using platform::linux_desktop::GCharPtr;
using platform::linux_desktop::GErrorPtr;
using platform::linux_desktop::GObjectPtr;

void connect_web_window_signals(WebWindow& window);

namespace {

GObjectPtr<WebKitSettings> page_settings(bool software_painting)
{
    // JavaScript on; developer tools, scripted pop-ups and file-URL access off.
    // Turning off the features the pages never use (media, WebGL, WebSQL,
    // the back-forward cache) kept no memory: the engine loads none of them
    // until a page asks.
    GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-javascript", TRUE,
        "enable-developer-extras", FALSE,
        "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE,
        "allow-modal-dialogs", FALSE,
        nullptr));
    if (software_painting)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// The bridge script runs at document start, before the page's own scripts, in the top frame only
// and only on addresses that match app_url("*"). The handler is registered with reply, so a
// message posted by the page yields a promise for the answer.
GObjectPtr<WebKitUserContentManager> content_with_bridge(std::string const& label)
{
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    std::string const source = bridge_script_for(label);
    std::string const pattern = app_url("*");
    char const* allowed[] = { pattern.c_str(), nullptr };
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_channel, nullptr);
    return content;
}

GdkRectangle monitor_geometry(GdkMonitor* monitor)
{
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    return area;
}

}

WebWindow::WebWindow(WebWindowOwner& owner, lib::WindowSpec spec, WebWindowSetup const& setup)
    : m_owner(owner)
    , m_spec(std::move(spec))
    , m_main_loop(setup.main_loop)
    , m_main_thread(setup.main_thread)
{
    // GTK owns a toplevel window itself. The extra reference keeps m_window a valid pointer after
    // GTK has destroyed the window, until the destructor lets go.
    m_window = GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_title(m_window, m_spec.title.c_str());
    // GTK takes -1 as no default size and refuses smaller values, so a width of 0 or -5 becomes 1.
    gtk_window_set_default_size(m_window, std::max(1, m_spec.width), std::max(1, m_spec.height));
    gtk_window_set_resizable(m_window, m_spec.resizable);
    gtk_window_set_decorated(m_window, m_spec.decorations);
    gtk_window_set_deletable(m_window, m_spec.closable);
    gtk_window_set_keep_above(m_window, m_spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(m_window, m_spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(m_window, m_spec.skip_taskbar);
    gtk_window_set_accept_focus(m_window, m_spec.focusable);
    gtk_window_set_focus_on_map(m_window, m_spec.focus);
    if (setup.icon)
        gtk_window_set_icon(m_window, setup.icon);
    if (m_spec.transparent) {
        // Real alpha needs an RGBA visual, chosen before the window is realised.
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(m_window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    }
    create_view(setup);
    if (m_spec.maximized)
        gtk_window_maximize(m_window);
    if (m_spec.fullscreen)
        gtk_window_fullscreen(m_window);
    m_normal_geometry = { 0, 0, m_spec.width, m_spec.height, false, false };
    connect_web_window_signals(*this);
}

void WebWindow::create_view(WebWindowSetup const& setup)
{
    auto settings = page_settings(setup.software_painting);
    auto content = content_with_bridge(m_spec.label);
    // The destructor drops this reference. The view has none of ours: the window takes over its
    // floating reference in gtk_container_add(), and the view goes away with the window.
    m_content = content.release();
    // The policy applies to every page the view shows, as if each response
    // carried it.
    // A related view shares the other's web process and therefore its context.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "user-content-manager", m_content,
        "settings", settings.get(),
        "default-content-security-policy", setup.policy.c_str(),
        setup.related_view ? "related-view" : "web-context", setup.related_view ? static_cast<gpointer>(setup.related_view) : static_cast<gpointer>(setup.context),
        nullptr));
    if (m_spec.transparent) {
        GdkRGBA const clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(m_view, &clear);
    }
    // GTK sizes a window that can't be resized by what its content requests, not by the default
    // size, so the view has to request the size.
    if (!m_spec.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(m_view), std::max(1, m_spec.width), std::max(1, m_spec.height));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
}

// m_content is held by a reference of our own, so it can be used in any case; the view and the
// window are touched only if GTK hasn't destroyed them yet. Disconnecting comes before
// gtk_widget_destroy(), so that the teardown doesn't call handlers on an object that is going
// away.
WebWindow::~WebWindow()
{
    g_signal_handlers_disconnect_by_data(m_content, this);
    if (!m_destroyed) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    g_object_unref(m_content);
    g_object_unref(m_window);
}

void WebWindow::load_entry_page()
{
    if (!m_destroyed)
        webkit_web_view_load_uri(m_view, app_url(m_spec.url).c_str());
}

void WebWindow::show()
{
    if (!m_destroyed)
        gtk_widget_show(GTK_WIDGET(m_window));
}

void WebWindow::hide()
{
    if (m_destroyed)
        return;
    // Has to come before hiding, because a hidden window is skipped there.
    remember_normal_geometry();
    gtk_widget_hide(GTK_WIDGET(m_window));
}

void WebWindow::unminimize()
{
    if (!m_destroyed)
        gtk_window_deiconify(m_window);
}

void WebWindow::minimize()
{
    if (!m_destroyed)
        gtk_window_iconify(m_window);
}

void WebWindow::focus()
{
    // Presenting would also show a hidden window, so a hidden one is left alone.
    if (!m_destroyed && gtk_widget_get_visible(GTK_WIDGET(m_window)))
        gtk_window_present_with_time(m_window, gtk_get_current_event_time());
}

bool WebWindow::is_visible() const
{
    return !m_destroyed && gtk_widget_get_visible(GTK_WIDGET(m_window));
}

void WebWindow::reload()
{
    if (!m_destroyed)
        webkit_web_view_reload(m_view);
}

int WebWindow::scale() const
{
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window)));
}

void WebWindow::move(WindowPosition position)
{
    // Device to logical pixels, rounding toward zero: at scale 2, x = 300 becomes 150, and so does
    // 301.
    if (!m_destroyed)
        gtk_window_move(m_window, position.x / scale(), position.y / scale());
}

WindowPosition WebWindow::position() const
{
    int x = 0;
    int y = 0;
    gtk_window_get_position(m_window, &x, &y);
    return { x * scale(), y * scale() };
}

WindowSize WebWindow::outer_size() const
{
    int width = 0;
    int height = 0;
    // The frame extents include the window manager's decorations, but can be read only once the
    // window is realised. Before that the size is the one without decorations.
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_window)); surface && gtk_widget_get_realized(GTK_WIDGET(m_window))) {
        GdkRectangle frame {};
        gdk_window_get_frame_extents(surface, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(m_window, &width, &height);
    }
    return { width * scale(), height * scale() };
}

std::optional<MonitorArea> WebWindow::monitor() const
{
    // Null until the window is realised, so there is no monitor to report before then.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (m_destroyed || !surface)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(m_window)), surface);
    if (!monitor)
        return std::nullopt;
    GdkRectangle const area = monitor_geometry(monitor);
    int const factor = gdk_monitor_get_scale_factor(monitor);
    return MonitorArea { area.x * factor, area.y * factor, area.width * factor, area.height * factor };
}

void WebWindow::center()
{
    if (m_destroyed)
        return;
    auto area = monitor();
    if (!area) {
        GdkMonitor* primary = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(m_window)));
        if (!primary)
            return;
        GdkRectangle const geometry = monitor_geometry(primary);
        area = MonitorArea { geometry.x * scale(), geometry.y * scale(), geometry.width * scale(), geometry.height * scale() };
    }
    WindowSize const size = outer_size();
    // All in device pixels, which move() converts back. An 800 by 600 window on a 1920 by 1080
    // monitor that starts at (1920, 0) goes to x = 1920 + 560 = 2480 and y = 240.
    move({ area->x + (area->width - size.width) / 2, area->y + (area->height - size.height) / 2 });
}

std::expected<void, std::string> WebWindow::begin_drag()
{
    if (m_destroyed || !gtk_widget_get_realized(GTK_WIDGET(m_window)))
        return std::unexpected(std::string("the window is not shown"));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::unexpected(std::string("no pointer device is available"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The window manager carries out the drag from here, so success means only that it was asked
    // for.
    gtk_window_begin_move_drag(m_window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
}

void WebWindow::remember_normal_geometry()
{
    // A maximised or full-screen window reports its enlarged size, which would overwrite the one
    // to return to.
    if (m_destroyed || m_maximized || m_fullscreen || !gtk_widget_get_visible(GTK_WIDGET(m_window)))
        return;
    gtk_window_get_position(m_window, &m_normal_geometry.x, &m_normal_geometry.y);
    gtk_window_get_size(m_window, &m_normal_geometry.width, &m_normal_geometry.height);
}

SavedWindowState WebWindow::saved_state() const
{
    // Being const, this reads live values into a copy instead of calling
    // remember_normal_geometry(). A window remembered at 1000 by 700 and then maximised is saved
    // as 1000 by 700 with maximized set.
    SavedWindowState state = m_normal_geometry;
    if (!m_destroyed && !m_maximized && !m_fullscreen && gtk_widget_get_visible(GTK_WIDGET(m_window))) {
        gtk_window_get_position(m_window, &state.x, &state.y);
        gtk_window_get_size(m_window, &state.width, &state.height);
    }
    state.maximized = m_maximized;
    state.fullscreen = m_fullscreen;
    return state;
}

void WebWindow::apply_saved_state(SavedWindowState const& state)
{
    m_normal_geometry = state;
    m_normal_geometry.maximized = false;
    m_normal_geometry.fullscreen = false;
    if (m_spec.resizable)
        gtk_window_resize(m_window, state.width, state.height);
    // Only a place that is still on one of the monitors: a monitor that was
    // unplugged must not take the window with it.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkRectangle const window_area { state.x, state.y, state.width, state.height };
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkRectangle const area = monitor_geometry(gdk_display_get_monitor(display, index));
        // Any overlap is enough, but touching edges is none: on a single 1920-wide monitor x =
        // 1919 is restored if the rows overlap too, while x = 1920 leaves the placement to the
        // window manager.
        if (gdk_rectangle_intersect(&window_area, &area, nullptr)) {
            gtk_window_move(m_window, state.x, state.y);
            break;
        }
    }
    if (state.maximized)
        gtk_window_maximize(m_window);
    if (state.fullscreen)
        gtk_window_fullscreen(m_window);
}

// The payload reaches __dispatch as a JSON string, not as a parsed object. A page without the
// bridge drops the event.
void WebWindow::deliver_event(std::string_view name, std::string const& payload_json)
{
    if (m_destroyed)
        return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    // A variant string has to be valid UTF-8 and end in a terminator, which a view need not have,
    // hence the converted copy.
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(common::utf8_lossy(name).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    // Data goes in as arguments; the script itself is fixed.
    static constexpr char const* body = "const bridge = window.__MURMALINE__; if (bridge) bridge.__dispatch(name, payload);";
    webkit_web_view_call_async_javascript_function(m_view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            // The result is collected only to release it, and a script error is dropped. No user
            // data is passed, so a late answer doesn't touch this object.
            GErrorPtr error;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        },
        nullptr);
}

// `body` is a function body and needs a `return` to give a value: "return 2" hands "2" to `done`,
// a body without one hands over "null". If the window is gone, `done` runs before this returns;
// otherwise it runs later, from the main loop.
void WebWindow::run_script(std::string const& body, std::function<void(std::expected<std::string, std::string>)> done)
{
    using Done = std::function<void(std::expected<std::string, std::string>)>;
    if (m_destroyed) {
        done(std::unexpected(std::string("the window is gone")));
        return;
    }
    webkit_web_view_call_async_javascript_function(m_view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy made for the call, so it is freed on every path out of the
            // callback.
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GErrorPtr error;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
            if (!value) {
                (*done)(std::unexpected(platform::linux_desktop::error_text(error)));
                return;
            }
            if (jsc_value_is_undefined(value.get())) {
                (*done)(std::string("null"));
                return;
            }
            GCharPtr json(jsc_value_to_json(value.get(), 0));
            (*done)(std::string(json ? json.get() : "null"));
        },
        new Done(std::move(done)));
}

}
