#pragma once

// The desktop as text injection drives it: which window is in front, bringing
// a window back to the front, and synthetic Ctrl+C / Ctrl+V keystrokes. On
// X11 the front window is the window manager's active window, named by its
// window id as text ("0x1a00007").
//
// Implementations are safe to call from any thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::common {
class Env;
}

namespace murmaline::platform {

enum class ShortcutKey { Copy, Paste };

class DesktopAutomation {
public:
    virtual ~DesktopAutomation() = default;

    // Whether synthetic keystrokes can be sent at all: what the permission
    // probe reports as trust for the paste (platform/permission_probe.h).
    virtual bool can_send_keystrokes() = 0;
    // The front window, or nothing when none is known.
    virtual std::optional<std::string> frontmost_window() = 0;
    // Asks the window manager to bring `window` to the front. The error is
    // the system's text.
    virtual std::expected<void, std::string> activate_window(std::string const& window) = 0;
    // Ctrl down, key down, key up, Ctrl up, without pauses; modifiers the
    // user still holds are released first, so the application sees exactly
    // Ctrl+key. A paste into a window known to be a terminal is
    // Ctrl+Shift+V, since Ctrl+V there reaches the program as ^V. False when
    // the events cannot be made or sent.
    virtual bool send_shortcut(ShortcutKey key) = 0;

    // Why this session offers no way to paste at all, for the user: set only
    // where a graphical session exists but gives us no mechanism (a Wayland
    // compositor without one we can use).
    virtual std::optional<std::string> paste_unavailable_reason() { return std::nullopt; }
};

// A desktop we cannot drive: sends nothing and knows no window. With a
// reason, the session is graphical but offers no mechanism.
class UnavailableDesktopAutomation final : public DesktopAutomation {
public:
    UnavailableDesktopAutomation() = default;
    explicit UnavailableDesktopAutomation(std::string reason)
        : m_reason(std::move(reason))
    {
    }

    bool can_send_keystrokes() override { return false; }
    std::optional<std::string> frontmost_window() override { return std::nullopt; }
    std::expected<void, std::string> activate_window(std::string const&) override { return std::unexpected("no display"); }
    bool send_shortcut(ShortcutKey) override { return false; }
    std::optional<std::string> paste_unavailable_reason() override { return m_reason; }

private:
    std::optional<std::string> m_reason;
};

// The desktop of `display` (an X11 display name). Defined by the platform
// layer; the error is a text for logs.
std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_system_desktop_automation(std::string const& display);

// The desktop of the Wayland display `display` through the wlroots protocols
// (virtual keyboard, foreign toplevel). Defined by the platform layer; the
// error says what the compositor lacks.
std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_wlroots_desktop_automation(std::string const& display);

// Where the RemoteDesktop portal's restore token is kept between runs.
struct PortalTokenStore {
    std::function<std::optional<std::string>()> load;
    std::function<void(std::string const&)> save;
};

// The desktop of the session bus at `bus_address` (empty: the user's own)
// through the RemoteDesktop portal: keys only, approved by the user once per
// session (once for good where the portal keeps approvals). Defined by the
// platform layer; the error says what is missing.
std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_portal_desktop_automation(std::string const& bus_address, PortalTokenStore tokens);

// Whether the user's session bus can be asked without starting one (GLib
// would otherwise launch a bus of its own).
bool user_session_bus_exists(common::Env const& env);

// The desktop of this run, chosen once at setup. In a Wayland session the
// first mechanism the compositor offers, or an unavailable desktop that says
// why; elsewhere the X11 display named by DISPLAY, or the unavailable
// desktop. X11 keys would reach only X11 clients in a Wayland session.
std::shared_ptr<DesktopAutomation> choose_desktop_automation(common::Env const& env, PortalTokenStore tokens = {});

}
