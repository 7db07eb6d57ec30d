#pragma once

// Thin owners for the XCB objects of the X11 layers. XCB is used where a
// connection lives on a thread of its own: it is thread-safe and reports
// protocol errors per request, without Xlib's process-wide error handler.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::platform::x11 {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Replies and events are malloc'ed by XCB.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter>;
using XcbEvent = XcbPointer<xcb_generic_event_t>;

struct XcbDisplay {
    XcbConnection connection;
    xcb_screen_t* screen = nullptr; // owned by the connection's setup data
};

// Connects to `display` (a name such as ":1"); the error is a text for logs.
std::expected<XcbDisplay, std::string> xcb_open_display(std::string const& display);

// Interns every name in one round trip; a failed lookup gives XCB_ATOM_NONE.
std::vector<xcb_atom_t> xcb_intern_atoms(xcb_connection_t* connection, std::vector<std::string_view> const& names);

// The event type without the "sent by SendEvent" bit.
inline uint8_t xcb_event_type(xcb_generic_event_t const* event)
{
    return event->response_type & 0x7f;
}

// Waits until the connection (when not null) has data or `wake_fd` (when not
// -1) becomes readable, at most `timeout` (negative: no limit). False on a poll failure.
bool xcb_wait_readable(xcb_connection_t* connection, int wake_fd, std::chrono::milliseconds timeout);

}
