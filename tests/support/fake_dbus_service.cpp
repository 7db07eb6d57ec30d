/*
 * Serves one object on a message bus, handing its method calls to the test's handler. start()
 * creates the GLib context and loop, launches the thread and blocks until serve() reports success
 * or failure. The handler then runs on that thread, inside the loop, until the destructor quits
 * the loop, joins the thread and frees both GLib objects.
 */
#include "support/fake_dbus_service.h"

#include <gio/gio.h>

namespace murmaline::testing {

namespace {

void method_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    // Points at the service's m_handler, which stays valid because the object is unregistered
    // before the thread ends, and the destructor joins that thread.
    auto& handler = *static_cast<FakeDbusService::Handler*>(data);
    GVariant* reply = handler(method, parameters);
    if (!reply) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused by the test");
        return;
    }
    // Consumes a floating reply, so the handler need not release it.
    g_dbus_method_invocation_return_value(invocation, reply);
}

GDBusInterfaceVTable const vtable = { method_call, nullptr, nullptr, { nullptr } };

}

std::unique_ptr<FakeDbusService> FakeDbusService::start(std::string const& bus_address, std::string name, std::string object_path,
    std::string introspection_xml, Handler handler)
{
    std::unique_ptr<FakeDbusService> service(new FakeDbusService());
    service->m_name = std::move(name);
    service->m_object_path = std::move(object_path);
    service->m_introspection_xml = std::move(introspection_xml);
    service->m_handler = std::move(handler);
    service->m_context = g_main_context_new();
    service->m_loop = g_main_loop_new(service->m_context, FALSE);
    service->m_thread = std::thread([raw = service.get(), bus_address] { raw->serve(bus_address); });
    std::unique_lock lock(service->m_mutex);
    service->m_ready_changed.wait(lock, [&] { return service->m_ready || service->m_failed; });
    // Dropping the service here runs its destructor, which also joins the thread.
    if (service->m_failed)
        return nullptr;
    return service;
}

void FakeDbusService::serve(std::string bus_address)
{
    // Makes calls to the object registered below arrive in this context. It also acquires the
    // context for this thread, so a quit sent before the loop runs is queued instead of being
    // lost.
    g_main_context_push_thread_default(m_context);
    auto finish_start = [this](bool ok) {
        std::lock_guard lock(m_mutex);
        (ok ? m_ready : m_failed) = true;
        m_ready_changed.notify_all();
    };
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(m_introspection_xml.c_str(), nullptr);
    guint registration = 0;
    // The object is registered before the name is requested, so a client that sees the name finds
    // the object. An id of 0 means that registration failed.
    if (connection && node && node->interfaces && node->interfaces[0])
        registration = g_dbus_connection_register_object(connection, m_object_path.c_str(), node->interfaces[0], &vtable, &m_handler, nullptr, nullptr);
    GVariant* owned = registration ? g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "RequestName", g_variant_new("(su)", m_name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                                   : nullptr;
    // Calls that arrive between this report and the loop's start wait in the context. After a
    // failure the loop is skipped and the cleanup below still runs.
    finish_start(owned != nullptr);
    if (owned) {
        g_variant_unref(owned);
        g_main_loop_run(m_loop);
    }
    if (registration)
        g_dbus_connection_unregister_object(connection, registration);
    if (node)
        g_dbus_node_info_unref(node);
    if (connection) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(m_context);
}

FakeDbusService::~FakeDbusService()
{
    g_main_context_invoke(m_context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, m_loop);
    if (m_thread.joinable())
        m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

}
