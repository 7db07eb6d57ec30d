/*
 * Plays the tray host's side of the StatusNotifierItem and dbusmenu protocols through blocking
 * D-Bus calls. Everything goes through one private call helper, which turns a GLib error into text
 * for the caller. Menu requests first ask the item for its menu's object path and then address
 * that object, so each costs two round trips. Replies are unpacked into owned GVariant pointers or
 * plain structs.
 */
#include "support/status_notifier_client.h"

#include <gio/gio.h>

namespace murmaline::testing {

using platform::linux_desktop::GErrorPtr;
using platform::linux_desktop::GVariantPtr;

std::unique_ptr<StatusNotifierClient> StatusNotifierClient::connect(std::string const& bus_address)
{
    // The message bus flag makes GLib register with the bus daemon, without which calls to named
    // services would not be routed. The connection is private, so closing it in the destructor
    // disturbs no other user in the process.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!connection)
        return nullptr;
    // With exit-on-close set, GLib would end the whole test process when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::unique_ptr<StatusNotifierClient>(new StatusNotifierClient(connection));
}

StatusNotifierClient::~StatusNotifierClient()
{
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
}

std::expected<GVariantPtr, std::string> StatusNotifierClient::call(std::string const& service, std::string const& path, std::string const& interface,
    std::string const& method, GVariant* parameters)
{
    GErrorPtr error;
    // A floating `parameters` is taken over by this call, so callers pass fresh g_variant_new
    // results and do not free them. The wait is limited to 10000 ms.
    GVariant* reply = g_dbus_connection_call_sync(m_connection, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error.out());
    if (!reply)
        return std::unexpected(platform::linux_desktop::error_text(error));
    return GVariantPtr(reply);
}

std::expected<GVariantPtr, std::string> StatusNotifierClient::item_property(std::string const& service, std::string const& name)
{
    auto reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (!reply)
        return std::unexpected(reply.error());
    GVariant* boxed = nullptr;
    // Get answers with a tuple holding one variant; "(v)" yields the inner value as a new
    // reference, so (<'x'>,) becomes 'x'.
    g_variant_get(reply->get(), "(v)", &boxed);
    return GVariantPtr(boxed);
}

std::expected<void, std::string> StatusNotifierClient::item_call(std::string const& service, std::string const& method)
{
    auto reply = call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 0, 0));
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<GVariantPtr, std::string> StatusNotifierClient::menu_call(std::string const& service, std::string const& method, GVariant* parameters)
{
    auto path = item_property(service, "Menu");
    if (!path)
        return std::unexpected(path.error());
    // g_variant_get_string accepts an object path as well as a string. The text belongs to `path`,
    // which lives until the call returns.
    return call(service, g_variant_get_string(path->get(), nullptr), "com.canonical.dbusmenu", method, parameters);
}

std::expected<std::vector<StatusNotifierClient::MenuEntry>, std::string> StatusNotifierClient::menu(std::string const& service)
{
    // Parent 0 is the root, depth -1 sets no limit, and an empty name list asks for all
    // properties.
    auto reply = menu_call(service, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply)
        return std::unexpected(reply.error());
    guint32 revision = 0;
    GVariant* root = nullptr;
    // The "@" form hands back the whole layout node as a new reference, which owned_root then
    // releases.
    g_variant_get(reply->get(), "(u@(ia{sv}av))", &revision, &root);
    GVariantPtr owned_root(root);
    // A node is (id, properties, children), so index 2 is the array of children, each boxed in a
    // variant and unboxed in the loop.
    GVariantPtr children(g_variant_get_child_value(root, 2));
    std::vector<MenuEntry> entries;
    for (gsize index = 0; index < g_variant_n_children(children.get()); ++index) {
        GVariantPtr boxed(g_variant_get_child_value(children.get(), index));
        GVariantPtr child(g_variant_get_variant(boxed.get()));
        MenuEntry entry;
        GVariant* properties = nullptr;
        // The null skips the child's own children: entries of submenus are not reported.
        g_variant_get(child.get(), "(i@a{sv}av)", &entry.id, &properties, nullptr);
        GVariantPtr owned_properties(properties);
        char const* text = nullptr;
        // A menu may leave out properties that have their default value, hence the fallbacks: an
        // entry with only the label "Quit" becomes standard, "Quit", enabled. "&s" borrows the
        // text from `properties`, and the assignment copies it.
        entry.type = g_variant_lookup(properties, "type", "&s", &text) ? text : "standard";
        entry.label = g_variant_lookup(properties, "label", "&s", &text) ? text : "";
        // "b" writes a gboolean, which is an int and wider than bool, so the field cannot be
        // passed directly.
        gboolean enabled = TRUE;
        g_variant_lookup(properties, "enabled", "b", &enabled);
        entry.enabled = enabled;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::expected<void, std::string> StatusNotifierClient::menu_event(std::string const& service, int id, std::string const& event)
{
    auto reply = menu_call(service, "Event", g_variant_new("(isvu)", id, event.c_str(), g_variant_new_int32(0), 0u));
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

}
