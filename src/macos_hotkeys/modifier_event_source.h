#pragma once

// The platform's stream of modifier key events for the whole desktop. On
// Linux: XInput 2 raw key events of an X display, read on a connection of the
// listener's own (platform/linux/hotkeys_xinput2.cpp).

#include "macos_hotkeys/double_tap.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::macos_hotkeys {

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

}
