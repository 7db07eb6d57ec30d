#include "shell/status_icon_tray.h"

#include "shell/pixbuf_image.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

// GtkStatusIcon is deprecated in favour of toolkit-independent indicators,
// which do not report a left click; it still works on X11 trays.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace murmaline::shell {

namespace {

MouseButton button_of(guint number)
{
    switch (number) {
    case GDK_BUTTON_SECONDARY:
        return MouseButton::Right;
    case GDK_BUTTON_MIDDLE:
        return MouseButton::Middle;
    // Extra buttons, such as number 8 on some mice, also count as left.
    default:
        return MouseButton::Left;
    }
}

guint number_of(MouseButton button)
{
    switch (button) {
    case MouseButton::Right:
        return GDK_BUTTON_SECONDARY;
    case MouseButton::Middle:
        return GDK_BUTTON_MIDDLE;
    case MouseButton::Left:
        break;
    }
    return GDK_BUTTON_PRIMARY;
}

}

struct StatusIconSignals {
    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto& self = *static_cast<StatusIconTray*>(data);
        TrayIconEvent const icon_event {
            event->type == GDK_2BUTTON_PRESS ? TrayIconEventKind::DoubleClick : TrayIconEventKind::Click,
            button_of(event->button),
            MouseButtonState::Down,
        };
        if (self.m_on_icon)
            self.m_on_icon(icon_event);
        // The right button goes on to the status icon, which opens the menu.
        return icon_event.button == MouseButton::Right ? FALSE : TRUE;
    }

    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto& self = *static_cast<StatusIconTray*>(data);
        if (self.m_on_icon)
            self.m_on_icon({ TrayIconEventKind::Click, button_of(event->button), MouseButtonState::Up });
        return TRUE;
    }

    static void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data)
    {
        auto& self = *static_cast<StatusIconTray*>(data);
        // Without an event of its own to pass, GTK places the menu by the event it is currently
        // handling.
        gtk_menu_popup_at_pointer(GTK_MENU(self.m_menu), nullptr);
    }

    static void on_item(GtkMenuItem* item, gpointer data)
    {
        auto& self = *static_cast<StatusIconTray*>(data);
        // The signal brings only the widget, so the id is found by comparing pointers; separators
        // are not in this list.
        for (auto const& [id, widget] : self.m_items)
            if (widget == GTK_WIDGET(item) && self.m_on_menu)
                self.m_on_menu(id);
    }
};

StatusIconTray::StatusIconTray(TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_icon)
    : m_on_menu(std::move(on_menu))
    , m_on_icon(std::move(on_icon))
{
    // A new menu has a floating reference and no parent to claim it, so it is sunk to become ours.
    m_menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    for (auto const& item : spec.items) {
        if (item.separator) {
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), gtk_separator_menu_item_new());
            continue;
        }
        // A plain label: no mnemonic, no accelerator.
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_signal_connect(entry, "activate", G_CALLBACK(StatusIconSignals::on_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
        // The menu owns the entry; this pointer is borrowed and valid only as long as the menu is.
        m_items.emplace_back(item.id, entry);
    }
    // Makes the entries visible; a GtkMenu itself stays hidden until it is popped up.
    gtk_widget_show_all(m_menu);

    // An invalid image yields a null pixbuf and so a blank icon, the same as no image.
    auto pixbuf = spec.image ? pixbuf_from_image(*spec.image) : nullptr;
    m_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get()) : gtk_status_icon_new();
    gtk_status_icon_set_tooltip_text(m_icon, spec.tooltip.c_str());
    gtk_status_icon_set_title(m_icon, spec.tooltip.c_str());
    g_signal_connect(m_icon, "button-press-event", G_CALLBACK(StatusIconSignals::on_button_press), this);
    g_signal_connect(m_icon, "button-release-event", G_CALLBACK(StatusIconSignals::on_button_release), this);
    g_signal_connect(m_icon, "popup-menu", G_CALLBACK(StatusIconSignals::on_popup_menu), this);
    gtk_status_icon_set_visible(m_icon, TRUE);
}

StatusIconTray::~StatusIconTray()
{
    g_signal_handlers_disconnect_by_data(m_icon, this);
    gtk_status_icon_set_visible(m_icon, FALSE);
    g_object_unref(m_icon);
    // Destroying the menu destroys its entries too, and their handlers go with them.
    gtk_widget_destroy(m_menu);
    g_object_unref(m_menu);
}

bool StatusIconTray::manager_present()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    std::string const selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    Atom const atom = XInternAtom(xdisplay, selection.c_str(), False);
    return XGetSelectionOwner(xdisplay, atom) != None;
}

bool StatusIconTray::activate_item(std::string_view id)
{
    for (auto const& [item_id, widget] : m_items) {
        if (item_id == id) {
            // Emits "activate", which reaches the menu handler through on_item. If two entries
            // share an id, the first is activated.
            gtk_menu_item_activate(GTK_MENU_ITEM(widget));
            return true;
        }
    }
    return false;
}

void StatusIconTray::deliver_button(MouseButton button, MouseButtonState state)
{
    GdkEvent* event = gdk_event_new(state == MouseButtonState::Down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    // Only the type and the button are filled in, which is all the callbacks read. The handler
    // therefore sees a Click, never a DoubleClick.
    event->button.button = number_of(button);
    gboolean handled = FALSE;
    // The signal returns a value, so GLib needs a place to store it even though it is not used.
    g_signal_emit_by_name(m_icon, state == MouseButtonState::Down ? "button-press-event" : "button-release-event", event, &handled);
    gdk_event_free(event);
}

}

G_GNUC_END_IGNORE_DEPRECATIONS
