/*
 * Runs an X client that pastes on Ctrl+V and keeps a record for the test to read. open() prepares
 * the connection, window and properties on the caller's thread, then starts a second thread, where
 * run() turns X events into entries in two lists. Those lists are shared under m_mutex, and the
 * accessors hand out copies. The active-window functions at the end use a new connection for each
 * query, so they never touch the one the thread is reading.
 */
#include "support/x_paste_target.h"

#include "platform/linux/xcb_support.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace murmaline::testing {

using namespace platform::x11;

// Keeps the xcb types out of the header. stop_fd is an eventfd: the destructor writes to it to end
// run().
struct XPasteTarget::Impl {
    XcbDisplay display;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t paste_property = XCB_ATOM_NONE;
    int stop_fd = -1;
};

namespace {

// Searches the server's keyboard table, which holds keysyms_per_keycode entries for each keycode
// in turn. With a lowest keycode of 8 and 4 entries per code, a match at index 188 is row 47,
// hence keycode 55. Returns 0 when the table cannot be read or lacks the keysym; X keycodes start
// at 8, so 0 matches no key.
uint8_t keycode_of(xcb_connection_t* connection, uint32_t keysym)
{
    xcb_setup_t const* setup = xcb_get_setup(connection);
    uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    XcbPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    if (!mapping)
        return 0;
    xcb_keysym_t const* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    int per_code = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int column = 0; column < per_code; ++column)
            if (keysyms[code * per_code + column] == keysym)
                return static_cast<uint8_t>(setup->min_keycode + code);
    return 0;
}

}

std::expected<std::unique_ptr<XPasteTarget>, std::string> XPasteTarget::open(std::string const& display_name, std::string const& title, std::string const& wm_class)
{
    auto display = xcb_open_display(display_name);
    if (!display)
        return std::unexpected(display.error());
    auto impl = std::make_unique<Impl>();
    impl->display = std::move(*display);
    // This raw pointer outlives the move of impl below: the move hands over the same heap object,
    // which still owns the connection.
    xcb_connection_t* connection = impl->display.connection.get();
    auto atoms = xcb_intern_atoms(connection, { "CLIPBOARD", "UTF8_STRING", "TEST_PASTE" });
    impl->clipboard = atoms[0];
    impl->utf8_string = atoms[1];
    impl->paste_property = atoms[2];
    impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    auto target = std::unique_ptr<XPasteTarget>(new XPasteTarget(std::move(impl)));
    target->m_v_keycode = keycode_of(connection, 'v');
    xcb_screen_t* screen = target->m_impl->display.screen;
    target->m_window = xcb_generate_id(connection);
    // Only selected events are delivered, so key presses must be in the mask. SelectionNotify
    // needs no bit, because it is sent straight to the window that asked.
    uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, target->m_window, screen->root, 10, 10, 300, 120, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target->m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        static_cast<uint32_t>(title.size()), title.data());
    if (!wm_class.empty()) {
        // WM_CLASS is two null-terminated strings, instance then class: "term" gives 10 bytes. The
        // length comes from size(), which counts the embedded nulls.
        std::string names = wm_class + '\0' + wm_class + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target->m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<uint32_t>(names.size()), names.data());
    }
    // WM_HINTS with the input flag: the window takes the keyboard focus.
    uint32_t hints[9] = { 1, 1, 0, 0, 0, 0, 0, 0, 0 };
    auto wm_hints = xcb_intern_atoms(connection, { "WM_HINTS" })[0];
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target->m_window, wm_hints, wm_hints, 32, 9, hints);
    xcb_map_window(connection, target->m_window);
    xcb_flush(connection);
    // The thread starts last because run() reads m_window and m_v_keycode without the lock. The
    // raw pointer stays valid since the destructor joins the thread.
    target->m_thread = std::thread([raw = target.get()] { raw->run(); });
    return target;
}

XPasteTarget::XPasteTarget(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// The order matters: the write wakes the thread, the join waits until it has left run(), and only
// then may the descriptor and the connection go away.
XPasteTarget::~XPasteTarget()
{
    eventfd_write(m_impl->stop_fd, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_impl->stop_fd);
}

std::string XPasteTarget::window_id() const
{
    return fmt::format("0x{:x}", m_window);
}

void XPasteTarget::run()
{
    xcb_connection_t* connection = m_impl->display.connection.get();
    for (;;) {
        // Empties the queue before waiting. xcb may already have read events into memory, and the
        // socket would not become readable again for those.
        while (XcbEvent event { xcb_poll_for_event(connection) }) {
            uint8_t type = xcb_event_type(event.get());
            if (type == XCB_KEY_PRESS) {
                auto const* press = reinterpret_cast<xcb_key_press_event_t const*>(event.get());
                {
                    std::lock_guard lock(m_mutex);
                    m_key_presses.push_back({ press->detail, press->state });
                }
                // Tests the Control bit alone, so Num Lock or other modifiers held at the same
                // time do not prevent the paste.
                if (press->detail == m_v_keycode && (press->state & XCB_MOD_MASK_CONTROL)) {
                    // Only asks for the text. The selection owner's answer arrives later as a
                    // SelectionNotify event, handled in the branch below.
                    xcb_convert_selection(connection, m_window, m_impl->clipboard, m_impl->utf8_string, m_impl->paste_property, press->time);
                    xcb_flush(connection);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                auto const* notify = reinterpret_cast<xcb_selection_notify_event_t const*>(event.get());
                std::string text = "<refused>";
                // No property means that the conversion was refused or that nobody owns the
                // clipboard. It still counts as a paste, so a waiting test sees "<refused>"
                // instead of running into its timeout.
                if (notify->property != XCB_ATOM_NONE) {
                    // The argument 1 deletes the property once it is read in full, which clears it
                    // for the next paste. The length is in 4-byte units, so the request covers
                    // almost 2 GiB.
                    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
                        xcb_get_property(connection, 1, m_window, m_impl->paste_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
                    text = reply ? std::string(static_cast<char const*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get())) : "<unreadable>";
                }
                std::lock_guard lock(m_mutex);
                m_pastes.push_back(std::move(text));
                m_changed.notify_all();
            }
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection;
        // this check tells them apart and keeps the loop from spinning.
        if (xcb_connection_has_error(connection))
            return;
        xcb_flush(connection);
        xcb_wait_readable(connection, m_impl->stop_fd, std::chrono::milliseconds(-1));
        eventfd_t value = 0;
        // The read succeeds only after the destructor's write. The eventfd is non-blocking, so
        // after a wakeup by X traffic the read fails at once and the loop goes on.
        if (eventfd_read(m_impl->stop_fd, &value) == 0)
            return;
    }
}

bool XPasteTarget::wait_for_pastes(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The count is the total since the window opened, so pastes that arrived before the call are
    // included. False means the time ran out.
    return m_changed.wait_for(lock, timeout, [&] { return m_pastes.size() >= count; });
}

std::vector<std::string> XPasteTarget::pastes()
{
    std::lock_guard lock(m_mutex);
    return m_pastes;
}

std::vector<KeyPress> XPasteTarget::key_presses()
{
    std::lock_guard lock(m_mutex);
    return m_key_presses;
}

std::optional<uint32_t> x_active_window(std::string const& display_name)
{
    auto display = xcb_open_display(display_name);
    if (!display)
        return std::nullopt;
    xcb_connection_t* connection = display->connection.get();
    auto atom = xcb_intern_atoms(connection, { "_NET_ACTIVE_WINDOW" })[0];
    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, display->screen->root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // One window id is 4 bytes; a property that is not set has length 0 and ends here.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    uint32_t window = 0;
    std::memcpy(&window, xcb_get_property_value(reply.get()), 4);
    // A window manager may store 0 to say that no window is active.
    if (window == 0)
        return std::nullopt;
    return window;
}

bool wait_for_active_window(std::string const& display, uint32_t window, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // An empty optional never equals an id, so a failed query just means another try. With a
        // zero timeout the loop ends before the first query.
        if (x_active_window(display) == window)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}
