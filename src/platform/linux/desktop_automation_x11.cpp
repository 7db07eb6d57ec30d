// Desktop automation on X11: the active window from the window manager's
// _NET_ACTIVE_WINDOW, activation by the matching client message, and
// keystrokes through the XTEST extension.
//
// One Xlib connection, used under a mutex by whichever thread calls. Every
// request goes to the root window or the server itself, never to a client
// window that may have gone away, so no protocol error (which Xlib would
// report through its process-wide handler) can arise here.

#include "platform/desktop_automation.h"
#include "platform/linux/window_class_x11.h"
#include "platform/terminal_apps.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace murmaline::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPointer = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

struct ModifierMapFree {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// "0x1a00007", or nothing for a text that names no window.
std::optional<Window> parse_window_id(std::string const& text)
{
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value == 0 || value > 0x1fffffffULL)
        return std::nullopt;
    return static_cast<Window>(value);
}

class X11DesktopAutomation final : public DesktopAutomation {
public:
    X11DesktopAutomation(DisplayPointer display, bool has_xtest, std::optional<x11::XcbDisplay> classes)
        : m_display(std::move(display))
        , m_classes(std::move(classes))
        , m_has_xtest(has_xtest)
        , m_root(DefaultRootWindow(m_display.get()))
        , m_active_window(XInternAtom(m_display.get(), "_NET_ACTIVE_WINDOW", False))
    {
    }

    bool can_send_keystrokes() override { return m_has_xtest; }

    std::optional<std::string> frontmost_window() override
    {
        std::lock_guard lock(m_mutex);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* raw = nullptr;
        int status = XGetWindowProperty(m_display.get(), m_root, m_active_window, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &raw);
        std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
        if (status != Success || type != XA_WINDOW || format != 32 || count != 1 || !data)
            return std::nullopt;
        // Format-32 data is handed out as longs.
        auto window = static_cast<Window>(*reinterpret_cast<unsigned long const*>(data.get()));
        if (window == None)
            return std::nullopt;
        return fmt::format("0x{:x}", window);
    }

    std::expected<void, std::string> activate_window(std::string const& text) override
    {
        auto window = parse_window_id(text);
        if (!window)
            return std::unexpected(fmt::format("invalid window id '{}'", text));
        std::lock_guard lock(m_mutex);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = *window;
        event.xclient.message_type = m_active_window;
        event.xclient.format = 32;
        // Source 2: a request on the user's behalf, which window managers
        // honour without their focus-stealing checks.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        if (!XSendEvent(m_display.get(), m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event))
            return std::unexpected("the activation request could not be sent to the window manager");
        XFlush(m_display.get());
        return {};
    }

    bool send_shortcut(ShortcutKey key) override
    {
        // Without the extension its requests would be protocol errors.
        if (!m_has_xtest)
            return false;
        bool terminal = key == ShortcutKey::Paste && front_is_terminal();
        std::lock_guard lock(m_mutex);
        Display* display = m_display.get();
        KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        KeyCode letter = XKeysymToKeycode(display, key == ShortcutKey::Copy ? XK_c : XK_v);
        if (control == 0 || letter == 0 || (terminal && shift == 0))
            return false;
        release_held_modifiers();
        // A terminal reads Ctrl+V as ^V; it pastes with Ctrl+Shift+V.
        bool sent = XTestFakeKeyEvent(display, control, True, CurrentTime)
            && (!terminal || XTestFakeKeyEvent(display, shift, True, CurrentTime))
            && XTestFakeKeyEvent(display, letter, True, CurrentTime)
            && XTestFakeKeyEvent(display, letter, False, CurrentTime)
            && (!terminal || XTestFakeKeyEvent(display, shift, False, CurrentTime))
            && XTestFakeKeyEvent(display, control, False, CurrentTime);
        if (!sent) { // Never leave a modifier down.
            if (terminal)
                XTestFakeKeyEvent(display, shift, False, CurrentTime);
            XTestFakeKeyEvent(display, control, False, CurrentTime);
        }
        XSync(display, False);
        return sent;
    }

private:
    bool front_is_terminal()
    {
        if (!m_classes)
            return false;
        auto front = frontmost_window();
        auto window = front ? parse_window_id(*front) : std::nullopt;
        if (!window)
            return false;
        for (auto const& name : x11::window_class_names(m_classes->connection.get(), static_cast<xcb_window_t>(*window))) {
            if (is_terminal_app(name))
                return true;
        }
        return false;
    }

    // A Shift still down from a double tap would turn Ctrl+V into
    // Ctrl+Shift+V, which terminals and editors read differently.
    void release_held_modifiers()
    {
        Display* display = m_display.get();
        std::array<char, 32> keys {};
        XQueryKeymap(display, keys.data());
        std::unique_ptr<XModifierKeymap, ModifierMapFree> map(XGetModifierMapping(display));
        if (!map)
            return;
        for (int index = 0; index < 8 * map->max_keypermod; ++index) {
            KeyCode code = map->modifiermap[index];
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
                XTestFakeKeyEvent(display, code, False, CurrentTime);
        }
    }

    std::mutex m_mutex;
    DisplayPointer m_display;
    // Asks for window classes; client windows may vanish at any time, which
    // XCB reports per request.
    std::optional<x11::XcbDisplay> m_classes;
    bool m_has_xtest;
    Window m_root;
    Atom m_active_window;
};

}

std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_system_desktop_automation(std::string const& display_name)
{
    DisplayPointer display(XOpenDisplay(display_name.c_str()));
    if (!display)
        return std::unexpected(fmt::format("cannot open display {}", display_name));
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    bool has_xtest = XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor);
    std::optional<x11::XcbDisplay> classes;
    if (auto opened = x11::xcb_open_display(display_name))
        classes = std::move(*opened);
    return std::make_shared<X11DesktopAutomation>(std::move(display), has_xtest, std::move(classes));
}

}
