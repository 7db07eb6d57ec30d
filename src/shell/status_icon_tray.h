#pragma once

// The tray icon as an XEmbed status icon (GtkStatusIcon), for X11 panels
// that host XEmbed icons but no StatusNotifierItem. It reports the left
// click itself, which brings the main window back; a right click opens the
// menu. Main thread.

#include "shell/shell.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace murmaline::shell {

class StatusIconTray {
public:
    StatusIconTray(TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_icon);
    ~StatusIconTray();

    // Whether an XEmbed tray manager runs on the default display now (the
    // owner of the screen's `_NET_SYSTEM_TRAY_S<n>` selection).
    static bool manager_present();
    StatusIconTray(StatusIconTray const&) = delete;
    StatusIconTray& operator=(StatusIconTray const&) = delete;

    // Activates the menu entry `id` the way choosing it does; false when the
    // menu has no such entry.
    bool activate_item(std::string_view id);
    // Delivers a button event to the icon the way the tray does.
    void deliver_button(MouseButton button, MouseButtonState state);

private:
    // GTK callbacks (status_icon_tray.cpp).
    friend struct StatusIconSignals;

    GtkStatusIcon* m_icon = nullptr;
    GtkWidget* m_menu = nullptr; // a reference of our own
    std::vector<std::pair<std::string, GtkWidget*>> m_items;
    TrayMenuHandler m_on_menu;
    TrayClickHandler m_on_icon;
};

}
