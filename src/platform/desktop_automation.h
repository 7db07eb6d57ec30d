#pragma once

// The desktop as text injection drives it: which window is in front, bringing
// a window back to the front, and synthetic Ctrl+C / Ctrl+V keystrokes. On
// X11 the front window is the window manager's active window, named by its
// window id as text ("0x1a00007").
//
// Implementations are safe to call from any thread.

#include <expected>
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
    // Ctrl+key. False when the events cannot be made or sent.
    virtual bool send_shortcut(ShortcutKey key) = 0;
};

// A desktop without a display: sends nothing and knows no window.
class UnavailableDesktopAutomation final : public DesktopAutomation {
public:
    bool can_send_keystrokes() override { return false; }
    std::optional<std::string> frontmost_window() override { return std::nullopt; }
    std::expected<void, std::string> activate_window(std::string const&) override { return std::unexpected("no display"); }
    bool send_shortcut(ShortcutKey) override { return false; }
};

// The desktop of `display` (an X11 display name). Defined by the platform
// layer; the error is a text for logs.
std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_system_desktop_automation(std::string const& display);

// The desktop of this run, chosen once at setup: the display named by
// DISPLAY, or the unavailable desktop.
std::shared_ptr<DesktopAutomation> choose_desktop_automation(common::Env const& env);

}
