/*
 * Runs a small StatusNotifierWatcher service on a given bus and records the items that register
 * with it. start connects, exports the object and then claims the well-known name, all on the loop
 * thread, and yields a watcher only if the name was obtained. GDBus callbacks pass each
 * registration to the watcher, where a mutex and a condition variable let the test thread read the
 * list or wait for it to grow. Destruction takes the service off the bus again.
 */
#include "support/fake_status_notifier_watcher.h"

#include <gio/gio.h>

namespace murmaline::testing {

namespace {

// GDBus checks incoming calls against this description, so the callbacks below see only the
// methods and properties named here.
constexpr char const* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}

// Kept out of the unnamed namespaces because the header befriends FakeWatcherCalls in
// murmaline::testing; a struct of that name in an unnamed namespace would be a different type
// without access to registered().
struct FakeWatcherCalls {
    static void method(GDBusConnection* connection, char const* sender, char const* path, char const* interface, char const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto& watcher = *static_cast<FakeStatusNotifierWatcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            char const* service = nullptr;
            // The & borrows the string from parameters instead of copying it; Registration then
            // makes its own copy, which outlives the call.
            g_variant_get(parameters, "(&s)", &service);
            watcher.registered({ service, sender });
            g_dbus_connection_emit_signal(connection, nullptr, path, interface, "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
        }
        // Host registrations come straight here: they get an empty reply and are not recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError**, gpointer data)
    {
        auto& watcher = *static_cast<FakeStatusNotifierWatcher*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0)
            return g_variant_new_int32(0);
        // The one property left is the item list. It repeats a service that registered twice, as
        // registrations are not merged.
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (auto const& registration : watcher.registrations())
            g_variant_builder_add(&items, "s", registration.service.c_str());
        return g_variant_builder_end(&items);
    }
};

namespace {

GDBusInterfaceVTable const vtable = { FakeWatcherCalls::method, FakeWatcherCalls::property, nullptr, { nullptr } };

}

std::unique_ptr<FakeStatusNotifierWatcher> FakeStatusNotifierWatcher::start(std::string const& bus_address)
{
    std::unique_ptr<FakeStatusNotifierWatcher> watcher(new FakeStatusNotifierWatcher());
    bool owned = false;
    watcher->m_loop.run([&] {
        // A message bus connection says Hello to the bus on connecting, which gives it the unique
        // name it needs before it can request others.
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        watcher->m_connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
        if (!watcher->m_connection)
            return;
        // With exit-on-close set, GLib would end the test process when the bus goes away.
        g_dbus_connection_set_exit_on_close(watcher->m_connection, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        // GDBus dispatches calls to the main context that is the thread's default at registration,
        // so this has to run on the loop's thread. Exporting the object before requesting the name
        // means a client that sees the name appear finds the object already there.
        watcher->m_object = g_dbus_connection_register_object(watcher->m_connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable, watcher.get(), nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Asked for in place of any earlier owner, as a watcher that starts
        // again does.
        GVariant* reply = g_dbus_connection_call_sync(watcher->m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            // A failed call leaves owned false, and the watcher is then destroyed on return, which
            // closes the connection.
            owned = answer == 1;
            g_variant_unref(reply);
        }
    });
    return owned ? std::move(watcher) : nullptr;
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    m_loop.run([this] {
        // Also reached when start failed partway: without a connection there is nothing to undo,
        // and an object id of 0 means none was exported.
        if (!m_connection)
            return;
        if (m_object)
            g_dbus_connection_unregister_object(m_connection, m_object);
        // Closing the connection gives the name up at once.
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    });
}

std::vector<FakeStatusNotifierWatcher::Registration> FakeStatusNotifierWatcher::registrations() const
{
    std::lock_guard lock(m_mutex);
    return m_registrations;
}

bool FakeStatusNotifierWatcher::wait_for_registrations(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The count is a total since start, since entries are never removed; registrations made before
    // the call count as well.
    return m_changed.wait_for(lock, timeout, [&] { return m_registrations.size() >= count; });
}

void FakeStatusNotifierWatcher::registered(Registration registration)
{
    {
        std::lock_guard lock(m_mutex);
        m_registrations.push_back(std::move(registration));
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    m_changed.notify_all();
}

}
