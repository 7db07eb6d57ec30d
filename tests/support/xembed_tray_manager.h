#pragma once

#include <memory>

typedef struct _XDisplay Display;

namespace murmaline::testing {

// What an X11 panel with a notification area announces: the owner of the
// screen's `_NET_SYSTEM_TRAY_S<n>` selection, on a display connection of
// its own. It docks nothing; destroying it is the panel going away.
class XembedTrayManager {
public:
    // On the display of DISPLAY; null when it cannot be opened.
    static std::unique_ptr<XembedTrayManager> start();
    ~XembedTrayManager();
    XembedTrayManager(XembedTrayManager const&) = delete;
    XembedTrayManager& operator=(XembedTrayManager const&) = delete;

private:
    explicit XembedTrayManager(Display* display)
        : m_display(display)
    {
    }
    Display* m_display;
};

}
