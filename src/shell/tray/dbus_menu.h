#pragma once

// The tray's menu as a `com.canonical.dbusmenu` object, the form in which
// StatusNotifierItem hosts (Plasma, the AppIndicator extension of GNOME
// Shell, the SNI panels of XFCE, LXQt, waybar, ...) read and draw it. The
// menu is fixed when it is built: entry n of the list has the menu id n
// (the root is 0), and the layout's revision never changes.
//
// GIO only, so that it runs without a display. Calls are served on the
// thread-default main context of the thread that created the object.

#include "shell/shell.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace murmaline::shell::tray {

inline constexpr std::string_view dbus_menu_interface = "com.canonical.dbusmenu";
inline constexpr std::string_view dbus_menu_path = "/MenuBar";

class DbusMenu {
public:
    // Exports the menu on `connection` at `object_path`. A "clicked" event
    // on an entry hands its id to `on_menu`, after the call was answered.
    static std::expected<std::unique_ptr<DbusMenu>, std::string> create(GDBusConnection* connection, std::string_view object_path,
        std::vector<TrayMenuItem> items, TrayMenuHandler on_menu);
    ~DbusMenu();
    DbusMenu(DbusMenu const&) = delete;
    DbusMenu& operator=(DbusMenu const&) = delete;

private:
    DbusMenu(GDBusConnection* connection, std::vector<TrayMenuItem> items, TrayMenuHandler on_menu);
    friend struct DbusMenuCalls;

    bool has_id(int id) const { return id >= 0 && static_cast<size_t>(id) <= m_items.size(); }
    GVariant* properties(int id, GVariant* names) const;
    GVariant* layout(int id, int depth, GVariant* names) const;
    void call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void event(GVariant* parameters, GDBusMethodInvocation* invocation);
    void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
    void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    // The id of the entry to run for `event` on menu id `id`, if any.
    std::optional<std::string> clicked_entry(int id, std::string_view event) const;

    GDBusConnection* m_connection; // a reference of our own
    unsigned m_registration = 0;
    std::vector<TrayMenuItem> m_items;
    TrayMenuHandler m_on_menu;
};

}
