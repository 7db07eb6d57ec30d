// Modifier key events of the whole X desktop: XInput 2 raw key events
// selected on the root window for every master device, read on a display
// connection of the listener's own. Raw events arrive whatever window has the
// focus and whatever grabs are active; the key map turns their key codes into
// Shift, Ctrl or another modifier and is reloaded when the server announces
// a change. The server announces key-map changes to a client that speaks XKB
// (as Xlib does) only through the XKB events it selected, so the connection
// selects them.
//
// A lost connection must end only the listener, never the process, so the
// connection gets an I/O-error exit handler that returns, and a process-wide
// I/O-error handler lets our connections through while handing every other
// display to the handler that was installed before.

#include "hotkeys/modifier_event_source.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <set>
#include <vector>

namespace murmaline::hotkeys {

namespace {

// The displays whose I/O errors the listener handles itself.
// Recursive: closing a display may call the handler on the closing thread.
struct OwnedDisplays {
    std::recursive_mutex mutex;
    std::set<Display*> displays;
    XIOErrorHandler previous = nullptr;
};

OwnedDisplays& owned_displays()
{
    static OwnedDisplays owned;
    return owned;
}

int io_error_handler(Display* display)
{
    XIOErrorHandler previous;
    {
        auto& owned = owned_displays();
        std::lock_guard lock(owned.mutex);
        if (owned.displays.contains(display))
            return 0; // The display's exit handler marks it lost.
        previous = owned.previous;
    }
    return previous ? previous(display) : 0;
}

void install_io_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto& owned = owned_displays();
        std::lock_guard lock(owned.mutex);
        owned.previous = XSetIOErrorHandler(io_error_handler);
    });
}

void mark_lost(Display*, void* lost)
{
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

// The display connection, closed on every path, with its lost flag.
class DisplayConnection {
public:
    static std::expected<std::unique_ptr<DisplayConnection>, std::string> open(std::optional<std::string> const& name)
    {
        if (!name || name->empty())
            return std::unexpected("no X display (DISPLAY is not set)");
        install_io_error_handler();
        Display* display = XOpenDisplay(name->c_str());
        if (!display)
            return std::unexpected("cannot open X display " + *name);
        return std::unique_ptr<DisplayConnection>(new DisplayConnection(display));
    }

    ~DisplayConnection()
    {
        // Held across the close, so that a new connection at the same address
        // cannot be registered before this one is forgotten.
        auto& owned = owned_displays();
        std::lock_guard lock(owned.mutex);
        XCloseDisplay(m_display);
        owned.displays.erase(m_display);
    }

    Display* get() const { return m_display; }
    bool lost() const { return m_lost.load(); }

private:
    explicit DisplayConnection(Display* display)
        : m_display(display)
    {
        {
            auto& owned = owned_displays();
            std::lock_guard lock(owned.mutex);
            owned.displays.insert(display);
        }
        XSetIOErrorExitHandler(display, mark_lost, &m_lost);
    }

    Display* m_display;
    std::atomic<bool> m_lost { false };
};

// The XInput opcode when the server speaks version 2.0 or later.
std::optional<int> xinput2_opcode(Display* display)
{
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error))
        return std::nullopt;
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2)
        return std::nullopt;
    return opcode;
}

std::optional<ModifierKeyKind> kind_of_keysym(KeySym keysym)
{
    if (keysym == XK_Shift_L || keysym == XK_Shift_R)
        return ModifierKeyKind::Shift;
    if (keysym == XK_Control_L || keysym == XK_Control_R)
        return ModifierKeyKind::Ctrl;
    if (IsModifierKey(keysym))
        return ModifierKeyKind::Other;
    return std::nullopt;
}

// Asks for the XKB events of key-map changes; the answer is their event
// code, or nothing without XKB (the core MappingNotify then tells).
std::optional<int> select_key_map_events(Display* display)
{
    int opcode = 0;
    int event_base = 0;
    int error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor))
        return std::nullopt;
    unsigned long const mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    if (!XkbSelectEvents(display, XkbUseCoreKbd, mask, mask))
        return std::nullopt;
    return event_base;
}

class XInput2ModifierSource final : public ModifierEventSource {
public:
    XInput2ModifierSource(std::unique_ptr<DisplayConnection> connection, int opcode, std::optional<int> xkb_event)
        : m_connection(std::move(connection))
        , m_opcode(opcode)
        , m_xkb_event(xkb_event)
    {
        load_key_map();
    }

    std::expected<ModifierKeyEvent, std::string> next_event() override
    {
        Display* display = m_connection->get();
        while (true) {
            while (!m_connection->lost() && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (auto key = translate(event))
                    return *key;
            }
            if (m_connection->lost())
                return std::unexpected("the X display connection was lost");
            pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
            if (::poll(&descriptor, 1, -1) < 0 && errno != EINTR)
                return std::unexpected("waiting for X events failed");
        }
    }

private:
    std::optional<ModifierKeyEvent> translate(XEvent& event)
    {
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard)
                load_key_map();
            return std::nullopt;
        }
        if (m_xkb_event && event.type == *m_xkb_event) {
            auto const& xkb = reinterpret_cast<XkbEvent const&>(event);
            if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify)
                load_key_map();
            return std::nullopt;
        }
        if (event.type != GenericEvent || event.xcookie.extension != m_opcode)
            return std::nullopt;
        if (!XGetEventData(m_connection->get(), &event.xcookie))
            return std::nullopt;
        std::optional<ModifierKeyEvent> result;
        int type = event.xcookie.evtype;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            auto const* raw = static_cast<XIRawEvent const*>(event.xcookie.data);
            auto code = static_cast<uint32_t>(raw->detail);
            bool repeat = (raw->flags & XIKeyRepeat) != 0;
            if (code < m_kinds.size() && m_kinds[code] && !repeat)
                result = ModifierKeyEvent { *m_kinds[code], code, type == XI_RawKeyPress ? KeyDirection::Press : KeyDirection::Release };
        }
        XFreeEventData(m_connection->get(), &event.xcookie);
        return result;
    }

    // Key code to kind, by the first symbol bound to each key.
    void load_key_map()
    {
        Display* display = m_connection->get();
        int min_code = 0;
        int max_code = 0;
        XDisplayKeycodes(display, &min_code, &max_code);
        m_kinds.assign(static_cast<size_t>(max_code) + 1, std::nullopt);
        int per_code = 0;
        KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
        if (!symbols)
            return;
        for (int code = min_code; code <= max_code; ++code) {
            KeySym const* row = symbols + static_cast<size_t>(code - min_code) * per_code;
            for (int column = 0; column < per_code; ++column) {
                if (row[column] == NoSymbol)
                    continue;
                m_kinds[static_cast<size_t>(code)] = kind_of_keysym(row[column]);
                break;
            }
        }
        XFree(symbols);
    }

    std::unique_ptr<DisplayConnection> m_connection;
    int m_opcode;
    std::optional<int> m_xkb_event;
    std::vector<std::optional<ModifierKeyKind>> m_kinds;
};

}

std::expected<std::unique_ptr<ModifierEventSource>, std::string> open_modifier_event_source(std::optional<std::string> const& display_name)
{
    auto connection = DisplayConnection::open(display_name);
    if (!connection)
        return std::unexpected(connection.error());
    Display* display = (*connection)->get();
    auto opcode = xinput2_opcode(display);
    if (!opcode)
        return std::unexpected("the X display has no XInput 2");

    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof(mask_bits)), mask_bits };
    if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success)
        return std::unexpected("cannot select XInput 2 raw key events");
    auto xkb_event = select_key_map_events(display);
    XSync(display, False);
    if ((*connection)->lost())
        return std::unexpected("the X display connection was lost");
    return std::make_unique<XInput2ModifierSource>(std::move(*connection), *opcode, xkb_event);
}

bool modifier_events_available(std::optional<std::string> const& display_name)
{
    auto connection = DisplayConnection::open(display_name);
    return connection && xinput2_opcode((*connection)->get()).has_value();
}

}
