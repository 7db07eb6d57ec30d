/*
 * Finds the session bus and asks the file manager over it to reveal one path. The path becomes a
 * URI before a connection is made, so one that cannot be converted fails without touching the bus.
 * Conversion, connection and call report through one shared error slot.
 */
#include "platform/linux/file_manager_dbus.h"

#include "platform/linux/glib_ptr.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

namespace murmaline::platform::linux_desktop {

std::optional<std::string> session_bus_address(common::Env const& env)
{
    if (auto address = env.trimmed_non_empty("DBUS_SESSION_BUS_ADDRESS"))
        return address;
    if (auto runtime = env.trimmed_non_empty("XDG_RUNTIME_DIR")) {
        std::filesystem::path socket = std::filesystem::path(*runtime) / "bus";
        std::error_code error;
        // With the error code argument, a missing path gives false instead of an exception.
        if (std::filesystem::is_socket(socket, error))
            return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

std::expected<void, std::string> show_items_in_file_manager(std::string const& bus_address, std::string const& path, std::chrono::milliseconds timeout)
{
    GErrorPtr error;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
    if (!uri)
        return std::unexpected(error_text(error));

    // A private connection, closed again at once: the program keeps no bus
    // connection of its own open for this.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, error.out()));
    if (!connection)
        return std::unexpected(error_text(error));

    char const* uris[] = { uri.get(), nullptr };
    // The call takes over the floating argument tuple, so it needs no owner here. The timeout
    // limits this call only, not the connecting above.
    GVariantPtr answer(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(timeout.count()), nullptr, error.out()));
    // No error slot is passed, since taking the shared one again would clear the call's error
    // before it is read below.
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!answer)
        return std::unexpected(error_text(error));
    return {};
}

}
