/*
 * Finds the address of the accessibility bus and proves it by connecting once. An address from the
 * environment is taken first; otherwise a short-lived connection to the session bus asks for it.
 * Both paths end in the same trial connection, so an address is returned only after a bus has
 * accepted it. Callers get the address, not the connection.
 */
#include "platform/linux/accessibility_bus.h"

#include "platform/linux/file_manager_dbus.h"
#include "platform/linux/glib_ptr.h"

#include <gio/gio.h>

namespace murmaline::platform::linux_desktop {

namespace {

std::expected<GObjectPtr<GDBusConnection>, std::string> connect_to_bus(std::string const& address)
{
    GErrorPtr error;
    // The peer is a message bus, so the connection must authenticate as a client and register
    // itself there before calls can be made.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, error.out()));
    if (!connection)
        return std::unexpected(error_text(error));
    return connection;
}

// Asks the session bus for the accessibility bus. The service is started
// on demand only by the desktop itself, never by this program.
std::expected<std::string, std::string> ask_session_bus(std::string const& session_address, std::chrono::milliseconds timeout)
{
    auto session = connect_to_bus(session_address);
    if (!session)
        return std::unexpected("session bus: " + session.error());
    GErrorPtr error;
    // The timeout bounds this call alone; opening the connections is not covered by it.
    GVariantPtr answer(g_dbus_connection_call_sync(session->get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
        nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()), nullptr, error.out()));
    // Closed before the answer is examined, so the failure paths below leave no connection open.
    // The call's error is kept, since none is collected here.
    g_dbus_connection_close_sync(session->get(), nullptr, nullptr);
    if (!answer)
        return std::unexpected("org.a11y.Bus: " + error_text(error));
    gchar const* address = nullptr;
    // "&s" borrows the string from the answer, which is why it is copied into a std::string before
    // the answer is released.
    g_variant_get(answer.get(), "(&s)", &address);
    if (!address || !*address)
        return std::unexpected("org.a11y.Bus gave no address");
    return std::string(address);
}

}

std::expected<std::string, std::string> reach_accessibility_bus(common::Env const& env, std::chrono::milliseconds timeout)
{
    std::string address;
    if (auto named = env.trimmed_non_empty("AT_SPI_BUS_ADDRESS")) {
        address = *named;
    } else {
        auto session = session_bus_address(env);
        if (!session)
            return std::unexpected("no session bus");
        auto asked = ask_session_bus(*session, timeout);
        if (!asked)
            return std::unexpected(asked.error());
        address = *asked;
    }
    auto bus = connect_to_bus(address);
    if (!bus)
        return std::unexpected("accessibility bus: " + bus.error());
    g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
    return address;
}

}
