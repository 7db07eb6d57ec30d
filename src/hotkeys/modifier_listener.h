#pragma once

#include "hotkeys/hotkey_listener_state.h"
#include "hotkeys/modifier_event_source.h"

#include <functional>

namespace murmaline::common {
class Clock;
class Env;
}

namespace murmaline::hotkeys {

inline constexpr char const* listener_thread_name = "macos-hotkeys";

// How the listener reaches the platform: the permission preflight, the event
// source and the clock that times the taps.
struct ModifierListenerPlatform {
    std::function<bool()> input_monitoring_granted;
    std::function<std::expected<std::unique_ptr<ModifierEventSource>, std::string>()> open_source;
    common::Clock const* clock = nullptr;
};

// The desktop's platform for the session of `env`: the keyboards' evdev
// nodes in a Wayland session, else the X display named by DISPLAY.
ModifierListenerPlatform desktop_modifier_platform(common::Env const& env, common::Clock const& clock);

// Whether the listener may run (the counterpart of the Input Monitoring
// permission): in a Wayland session some keyboard node can be read, else
// the display of `env` delivers global key events.
bool input_monitoring_granted(common::Env const& env);

// Starts the listener thread once: nothing without the permission, nothing
// while it runs. A thread that ends (its display lost) clears the started
// flag, so a later call starts it again. Any thread.
void start_modifier_listener();
void start_modifier_listener(HotkeyListenerState& state, ModifierListenerPlatform platform);

// The body of the listener thread.
void modifier_listener_thread(HotkeyListenerState& state, ModifierListenerPlatform const& platform);

}
