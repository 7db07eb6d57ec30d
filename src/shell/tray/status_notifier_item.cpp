/*
 * Puts one tray icon on D-Bus and keeps it registered with whichever watcher is running. create()
 * exports the menu and the item, then asks for the bus name and follows the watcher's name; the
 * answers arrive later as callbacks on the main context. GIO calls the static functions of
 * StatusNotifierCalls, which forward to the item passed as user data. Registration waits until the
 * name is settled and a watcher is present, whichever comes last, and m_pending marks a request in
 * flight. A vanished watcher resets this, so the next one gets a fresh registration.
 */
#include "shell/tray/status_notifier_item.h"

#include "common/log.h"
#include "platform/linux/glib_ptr.h"
#include "shell/tray/dbus_menu.h"
#include "shell/tray/tray_pixmap.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include <atomic>
#include <unistd.h>

namespace murmaline::shell::tray {

using platform::linux_desktop::GErrorPtr;

namespace {

// GDBus checks incoming calls against this description: an unknown method or arguments of the
// wrong type are refused before call() runs. The properties listed here need a matching branch in
// property(), or reading them answers with an error.
constexpr char const* introspection_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// How long a watcher may take to answer a registration.
constexpr int registration_timeout_ms = 10000;

// Items of one process are numbered, so that each has a name of its own.
std::atomic<int> item_counter { 0 };

GVariant* empty_pixmaps()
{
    // An empty array has no child to take its type from, so the element type must be spelled out.
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}

struct StatusNotifierCalls {
    static void method(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant*,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        static_cast<StatusNotifierItem*>(data)->call(method, invocation);
    }

    static GVariant* property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError** error, gpointer data)
    {
        // A null value obliges this callback to set the error that GDBus sends to the caller. A
        // floating value is taken over by GDBus.
        GVariant* value = static_cast<StatusNotifierItem*>(data)->property(name);
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    static void name_acquired(GDBusConnection*, char const*, gpointer data) { static_cast<StatusNotifierItem*>(data)->name_acquired(true); }
    static void name_lost(GDBusConnection*, char const*, gpointer data) { static_cast<StatusNotifierItem*>(data)->name_acquired(false); }
    static void watcher_appeared(GDBusConnection*, char const*, char const*, gpointer data) { static_cast<StatusNotifierItem*>(data)->watcher_appeared(); }
    static void watcher_vanished(GDBusConnection*, char const*, gpointer data) { static_cast<StatusNotifierItem*>(data)->watcher_vanished(); }

    // Cancelling a call still runs its callback later, when the item behind `data` may already be
    // destroyed. So the result is fetched and released without the item, and `data` is used only
    // once cancellation is ruled out.
    static void registered(GObject* source, GAsyncResult* result, gpointer data)
    {
        GErrorPtr error;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        if (reply)
            g_variant_unref(reply);
        // A cancelled call belongs to an item or a watcher that is gone.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;
        static_cast<StatusNotifierItem*>(data)->registration_answered(reply != nullptr, platform::linux_desktop::error_text(error));
    }
};

namespace {

GDBusInterfaceVTable const vtable = { StatusNotifierCalls::method, StatusNotifierCalls::property, nullptr, { nullptr } };

}

// Blocks the calling thread until the bus answers, at most five seconds. A failed or timed-out
// call counts as no watcher.
bool status_notifier_watcher_running(GDBusConnection* connection)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", std::string(status_notifier_watcher_name).c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The counter is raised before use: in process 4242 the first item asks for the name
// org.kde.StatusNotifierItem-4242-1, the second for one ending in -2.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, StatusNotifierIdentity identity, TraySpec const& spec, TrayClickHandler on_click)
    : m_connection(G_DBUS_CONNECTION(g_object_ref(connection)))
    , m_identity(std::move(identity))
    , m_tooltip(spec.tooltip)
    , m_on_click(std::move(on_click))
    , m_bus_name(fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++item_counter))
{
    if (spec.image) {
        m_pixmap = argb32_network_order(*spec.image);
        // The size is kept only with pixels to match. A rejected image leaves m_pixmap empty,
        // which makes property() offer the icon name instead.
        if (!m_pixmap.empty()) {
            m_pixmap_width = spec.image->width;
            m_pixmap_height = spec.image->height;
        }
    }
}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(GDBusConnection* connection, StatusNotifierIdentity identity,
    TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_click)
{
    // The item lives on the heap from the start, since GIO gets its address as user data and that
    // must not change when the unique_ptr is returned. An early return destroys the half-built
    // item, whose destructor skips ids that are still 0.
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(connection, std::move(identity), spec, std::move(on_click)));
    // Menu and item are exported before the name is requested, so a host that hears of the item
    // finds both objects in place.
    auto menu = DbusMenu::create(connection, dbus_menu_path, spec.items, std::move(on_menu));
    if (!menu)
        return std::unexpected(menu.error());
    item->m_menu = std::move(*menu);

    GErrorPtr error;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, error.out());
    if (!node)
        return std::unexpected(platform::linux_desktop::error_text(error));
    item->m_registration = g_dbus_connection_register_object(connection, std::string(status_notifier_item_path).c_str(), node->interfaces[0], &vtable,
        item.get(), nullptr, error.out());
    g_dbus_node_info_unref(node);
    if (item->m_registration == 0)
        return std::unexpected(fmt::format("the tray icon could not be exported: {}", platform::linux_desktop::error_text(error)));

    // A taken name is not queued for: it is reported as lost, and name_acquired() falls back to
    // the connection's unique name.
    item->m_name_owner = g_bus_own_name_on_connection(connection, item->m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        StatusNotifierCalls::name_acquired, StatusNotifierCalls::name_lost, item.get(), nullptr);
    item->m_watch = g_bus_watch_name_on_connection(connection, std::string(status_notifier_watcher_name).c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        StatusNotifierCalls::watcher_appeared, StatusNotifierCalls::watcher_vanished, item.get(), nullptr);
    return item;
}

// Stops everything that carries a raw pointer to this item before the members go. The connection
// is released last because unregistering the object still needs it.
StatusNotifierItem::~StatusNotifierItem()
{
    if (m_pending) {
        g_cancellable_cancel(m_pending);
        g_object_unref(m_pending);
    }
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    if (m_name_owner)
        g_bus_unown_name(m_name_owner);
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection, m_registration);
    m_menu.reset();
    g_object_unref(m_connection);
}

GVariant* StatusNotifierItem::icon_pixmaps() const
{
    if (m_pixmap.empty())
        return empty_pixmaps();
    // Copies the pixels; a 22 by 22 image gives one entry with 1936 bytes. Each floating value is
    // absorbed by the container built around it, so nothing is unreferenced here.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, m_pixmap.data(), m_pixmap.size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", m_pixmap_width, m_pixmap_height, bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

GVariant* StatusNotifierItem::property(std::string_view name) const
{
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(m_identity.id.c_str());
    if (name == "Title")
        return g_variant_new_string(m_tooltip.c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconName")
        // Hosts prefer a themed icon to the pixmap; the name stands in only
        // when there is no image, so both always show the same picture.
        return g_variant_new_string(m_pixmap.empty() ? m_identity.icon_name.c_str() : "");
    if (name == "IconPixmap")
        return icon_pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return empty_pixmaps();
    if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), m_tooltip.c_str(), "");
    // False tells hosts that the item handles activation itself, so a primary click can arrive as
    // Activate instead of just opening the menu.
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (name == "Menu")
        return g_variant_new_object_path(std::string(dbus_menu_path).c_str());
    return nullptr;
}

void StatusNotifierItem::call(std::string_view method, GDBusMethodInvocation* invocation)
{
    // Stays empty for Scroll, which is answered but reaches no handler.
    std::optional<MouseButton> button;
    if (method == "Activate")
        button = MouseButton::Left;
    else if (method == "SecondaryActivate")
        button = MouseButton::Middle;
    else if (method == "ContextMenu")
        button = MouseButton::Right;
    // Answered first: the click may end the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (button && m_on_click)
        m_on_click({ TrayIconEventKind::Click, *button, MouseButtonState::Up });
}

void StatusNotifierItem::name_acquired(bool acquired)
{
    // Only the first answer counts. The watcher may already know the item by m_bus_name, so a
    // later loss of the name doesn't change it.
    if (m_name_settled)
        return;
    m_name_settled = true;
    if (!acquired) {
        // The watcher also accepts the connection's own name.
        logging::warn(logging::Target::App, "Tray icon: the name {} is taken; registering under {}", m_bus_name, g_dbus_connection_get_unique_name(m_connection));
        m_bus_name = g_dbus_connection_get_unique_name(m_connection);
    }
    register_with_watcher();
}

void StatusNotifierItem::watcher_appeared()
{
    m_watcher_present = true;
    register_with_watcher();
}

void StatusNotifierItem::watcher_vanished()
{
    m_watcher_present = false;
    // A leftover m_pending would make register_with_watcher() return early when the next watcher
    // appears.
    if (m_pending) {
        g_cancellable_cancel(m_pending);
        g_object_unref(m_pending);
        m_pending = nullptr;
    }
    set_registered(false);
}

void StatusNotifierItem::register_with_watcher()
{
    // name_acquired() and watcher_appeared() may come in either order. If the watcher is seen
    // first, this returns because the name isn't settled, and the answer about the name then sends
    // the request.
    if (!m_name_settled || !m_watcher_present || m_pending)
        return;
    m_pending = g_cancellable_new();
    g_dbus_connection_call(m_connection, std::string(status_notifier_watcher_name).c_str(), std::string(status_notifier_watcher_path).c_str(),
        std::string(status_notifier_watcher_name).c_str(), "RegisterStatusNotifierItem", g_variant_new("(s)", m_bus_name.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, registration_timeout_ms, m_pending, StatusNotifierCalls::registered, this);
}

void StatusNotifierItem::registration_answered(bool accepted, std::string const& error)
{
    // Cleared on refusal too. Nothing retries on a timer: after a refusal or timeout the next
    // attempt comes when a watcher appears again.
    g_clear_object(&m_pending);
    if (!accepted) {
        logging::warn(logging::Target::App, "Tray icon: the status notifier watcher refused the item: {}", error);
        return;
    }
    logging::debug(logging::Target::App, "Tray icon registered as {}", m_bus_name);
    set_registered(true);
}

// Tells the observer even if the value is unchanged. With no watcher at the start, GIO reports the
// name as vanished, so false can arrive before any true.
void StatusNotifierItem::set_registered(bool registered)
{
    m_registered = registered;
    if (m_observer)
        m_observer(registered);
}

}
