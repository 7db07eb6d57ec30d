#pragma once

// The tray icon as a StatusNotifierItem (`org.kde.StatusNotifierItem`) with
// its menu over `com.canonical.dbusmenu`: the tray of Plasma, of GNOME Shell
// with the AppIndicator extension, and of the SNI panels of XFCE, LXQt,
// Cinnamon, Budgie, waybar and others. The item owns the well-known name
// "org.kde.StatusNotifierItem-<pid>-<n>" and registers it with the
// StatusNotifierWatcher; it follows the watcher's name, so a watcher that
// starts later, or starts again, gets the item too.
//
// GIO only, so that it runs without a display. Calls and registration
// replies are served on the thread-default main context of the thread that
// created the item; its handlers run there.

#include "shell/shell.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace murmaline::shell::tray {

class DbusMenu;

inline constexpr std::string_view status_notifier_item_interface = "org.kde.StatusNotifierItem";
inline constexpr std::string_view status_notifier_item_path = "/StatusNotifierItem";
inline constexpr std::string_view status_notifier_watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr std::string_view status_notifier_watcher_path = "/StatusNotifierWatcher";

// Whether a StatusNotifierWatcher owns its name on `connection` now.
bool status_notifier_watcher_running(GDBusConnection* connection);

struct StatusNotifierIdentity {
    // The application's id ("Id"), stable across runs.
    std::string id;
    // The themed icon hosts may use when the item has no image.
    std::string icon_name;
};

class StatusNotifierItem {
public:
    // Exports the item and its menu and starts following the watcher.
    // `on_click` gets the primary click (`Activate`) as a release of the
    // left button, `SecondaryActivate` as one of the middle button and
    // `ContextMenu` as one of the right button; the hosts draw the menu
    // themselves from the menu object.
    static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(GDBusConnection* connection, StatusNotifierIdentity identity,
        TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_click);
    ~StatusNotifierItem();
    StatusNotifierItem(StatusNotifierItem const&) = delete;
    StatusNotifierItem& operator=(StatusNotifierItem const&) = delete;

    // The name the item registers under.
    std::string const& bus_name() const { return m_bus_name; }
    // Whether the running watcher has accepted the item.
    bool is_registered() const { return m_registered; }
    // Called each time the item is registered with a watcher (true) or its
    // watcher goes away (false).
    void set_registration_observer(std::function<void(bool)> observer) { m_observer = std::move(observer); }

private:
    StatusNotifierItem(GDBusConnection* connection, StatusNotifierIdentity identity, TraySpec const& spec, TrayClickHandler on_click);
    friend struct StatusNotifierCalls;

    GVariant* property(std::string_view name) const;
    GVariant* icon_pixmaps() const;
    void call(std::string_view method, GDBusMethodInvocation* invocation);
    void name_acquired(bool acquired);
    void watcher_appeared();
    void watcher_vanished();
    void register_with_watcher();
    void registration_answered(bool accepted, std::string const& error);
    void set_registered(bool registered);

    GDBusConnection* m_connection; // a reference of our own
    StatusNotifierIdentity m_identity;
    std::string m_tooltip;
    std::vector<unsigned char> m_pixmap; // ARGB32, network byte order
    int m_pixmap_width = 0;
    int m_pixmap_height = 0;
    TrayClickHandler m_on_click;
    std::unique_ptr<DbusMenu> m_menu;
    std::string m_bus_name;
    unsigned m_registration = 0;
    unsigned m_name_owner = 0;
    unsigned m_watch = 0;
    // Cancelled when the watcher goes away or the item ends, so that a late
    // answer of an earlier registration never reaches this object.
    GCancellable* m_pending = nullptr;
    bool m_name_settled = false;
    bool m_watcher_present = false;
    bool m_registered = false;
    std::function<void(bool)> m_observer;
};

}
