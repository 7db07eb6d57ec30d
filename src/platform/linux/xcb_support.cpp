/*
 * Connects to an X display, interns atoms and waits for input. A smart pointer holds the
 * connection from the moment it is made, so each early return while opening also disconnects it.
 * The other two functions only borrow the connection.
 */
#include "platform/linux/xcb_support.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace murmaline::platform::x11 {

std::expected<XcbDisplay, std::string> xcb_open_display(std::string const& display)
{
    int screen_number = 0;
    XcbConnection connection(xcb_connect(display.c_str(), &screen_number));
    // xcb_connect does not return null on failure, so the error state has to be asked for.
    if (int error = xcb_connection_has_error(connection.get()))
        return std::unexpected(fmt::format("cannot connect to display {} (xcb error {})", display, error));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    // With two screens, number 1 leaves `rem` at 1 and is found; number 2 runs `rem` down to 0 and
    // ends here.
    if (screens.rem <= 0 || !screens.data)
        return std::unexpected(fmt::format("display {} has no screen {}", display, screen_number));
    return XcbDisplay { std::move(connection), screens.data };
}

std::vector<xcb_atom_t> xcb_intern_atoms(xcb_connection_t* connection, std::vector<std::string_view> const& names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (auto name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    // Waiting starts only once all requests are queued; atoms[i] belongs to names[i], failures
    // included.
    for (auto cookie : cookies) {
        XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}

bool xcb_wait_readable(xcb_connection_t* connection, int wake_fd, std::chrono::milliseconds timeout)
{
    pollfd fds[2] {};
    nfds_t count = 0;
    if (connection)
        fds[count++] = { xcb_get_file_descriptor(connection), POLLIN, 0 };
    if (wake_fd >= 0)
        fds[count++] = { wake_fd, POLLIN, 0 };
    // Long waits are cut to a minute: 90000 ms becomes 60000.
    int milliseconds = timeout.count() < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout.count(), 60'000));
    for (;;) {
        // A timeout gives 0 and also answers true, so true does not prove that data arrived.
        int ready = ::poll(fds, count, milliseconds);
        if (ready >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}
