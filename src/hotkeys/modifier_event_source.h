#pragma once

// The platform's stream of modifier key events for the whole desktop. On
// Linux, in an X11 session: XInput 2 raw key events of an X display, read on
// a connection of the listener's own (platform/linux/hotkeys_xinput2.cpp).
// In a Wayland session: the keyboards' evdev device nodes
// (platform/linux/hotkeys_evdev.cpp).

#include "hotkeys/double_tap.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::hotkeys {

// Used by the listener thread only.
class ModifierEventSource {
public:
    virtual ~ModifierEventSource() = default;
    // Blocks until the next modifier key event. An error ends the stream for
    // good (the display was lost); the text says why.
    virtual std::expected<ModifierKeyEvent, std::string> next_event() = 0;
};

// Opens the source on `display` (the DISPLAY value); the error says what
// failed.
std::expected<std::unique_ptr<ModifierEventSource>, std::string> open_modifier_event_source(std::optional<std::string> const& display);

// Whether desktop-wide key events can be read on `display`: the Linux
// counterpart of the Input Monitoring permission (XInput 2 present).
bool modifier_events_available(std::optional<std::string> const& display);

// Whether the keyboards' evdev nodes can be read: the counterpart of the
// Input Monitoring permission in a Wayland session, which the user grants
// by joining the group "input".
enum class KeyboardAccess {
    Readable,
    // Keyboard nodes exist, but this user may not read them.
    NoAccess,
    // No keyboard node exists at all.
    NoDevices,
};

// "keyboards can be read", "...".
std::string_view keyboard_access_text(KeyboardAccess access);

// The keyboards of this machine under /dev/input.
KeyboardAccess keyboard_device_access();
std::expected<std::unique_ptr<ModifierEventSource>, std::string> open_keyboard_device_source();

}
