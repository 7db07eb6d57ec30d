#pragma once

// The WM_CLASS of an X11 window (its instance and class names), read over
// XCB so that a window that has just gone away is an error reply, not a
// fatal Xlib error.

#include "platform/linux/xcb_support.h"

#include <string>
#include <vector>

namespace murmaline::platform::x11 {

// Empty when the window has none or no longer exists.
std::vector<std::string> window_class_names(xcb_connection_t* connection, xcb_window_t window);

}
