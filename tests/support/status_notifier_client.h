#pragma once

#include "platform/linux/glib_ptr.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace murmaline::testing {

// What a tray host asks of a StatusNotifierItem and its menu, over a bus
// connection of its own, each call waited for.
class StatusNotifierClient {
public:
    struct MenuEntry {
        int id = 0;
        std::string type; // "standard" or "separator"
        std::string label;
        bool enabled = false;
        bool operator==(MenuEntry const&) const = default;
    };

    static std::unique_ptr<StatusNotifierClient> connect(std::string const& bus_address);
    ~StatusNotifierClient();
    StatusNotifierClient(StatusNotifierClient const&) = delete;
    StatusNotifierClient& operator=(StatusNotifierClient const&) = delete;

    // One property of the item at `service`, unboxed.
    std::expected<platform::linux_desktop::GVariantPtr, std::string> item_property(std::string const& service, std::string const& name);
    // Calls `method` of the item (Activate, ContextMenu, ...) at (0, 0).
    std::expected<void, std::string> item_call(std::string const& service, std::string const& method);
    // The entries under the menu's root, in order, from GetLayout.
    std::expected<std::vector<MenuEntry>, std::string> menu(std::string const& service);
    // Any call of the menu object; `parameters` may be floating.
    std::expected<platform::linux_desktop::GVariantPtr, std::string> menu_call(std::string const& service, std::string const& method, GVariant* parameters);
    // A "clicked" (or other) event on menu entry `id`.
    std::expected<void, std::string> menu_event(std::string const& service, int id, std::string const& event = "clicked");

private:
    explicit StatusNotifierClient(GDBusConnection* connection)
        : m_connection(connection)
    {
    }
    std::expected<platform::linux_desktop::GVariantPtr, std::string> call(std::string const& service, std::string const& path, std::string const& interface,
        std::string const& method, GVariant* parameters);

    GDBusConnection* m_connection;
};

}
