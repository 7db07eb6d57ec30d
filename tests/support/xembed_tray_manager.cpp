/*
 * Claims the tray selection of the default screen with a 1x1 window that is never mapped, and
 * holds it until the object closes its display connection.
 */
#include "support/xembed_tray_manager.h"

#include <X11/Xlib.h>

#include <string>

namespace murmaline::testing {

std::unique_ptr<XembedTrayManager> XembedTrayManager::start()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int const screen = DefaultScreen(display);
    Window const window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
    std::string const name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Atom const selection = XInternAtom(display, name.c_str(), False);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    // XSetSelectionOwner returns no useful result, so reading the owner back is how a failed claim
    // is noticed.
    if (XGetSelectionOwner(display, selection) != window) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XembedTrayManager>(new XembedTrayManager(display));
}

XembedTrayManager::~XembedTrayManager()
{
    // Closing the connection destroys the window and frees the selection.
    XCloseDisplay(m_display);
}

}
