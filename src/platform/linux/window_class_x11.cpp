#include "platform/linux/window_class_x11.h"

namespace murmaline::platform::x11 {

std::vector<std::string> window_class_names(xcb_connection_t* connection, xcb_window_t window)
{
    auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 8)
        return {};
    auto const* data = static_cast<char const*>(xcb_get_property_value(reply.get()));
    auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
    // "instance\0class\0".
    std::vector<std::string> names;
    std::string current;
    for (size_t index = 0; index < length; ++index) {
        if (data[index] == '\0') {
            if (!current.empty())
                names.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(data[index]);
        }
    }
    if (!current.empty())
        names.push_back(std::move(current));
    return names;
}

}
