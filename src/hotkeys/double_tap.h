#pragma once

// Recognition of a double tap of Shift or Ctrl from the modifier key events
// of the whole desktop. The platform layer turns its key events into
// `ModifierKeyEvent`s; everything else here is plain state.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace murmaline::hotkeys {

enum class Modifier { Shift, Ctrl };

// "shift" or "ctrl": the keys of the double-tap map.
std::string_view modifier_name(Modifier modifier);

// What a key is, by the key map in effect when it went down.
enum class ModifierKeyKind {
    Shift,
    Ctrl,
    // Any other modifier (Alt, Super, Meta, Caps Lock, AltGr, ...): it
    // interrupts a double tap.
    Other,
    // A key that is no modifier came. Its code is never given (the key code
    // is 0): nothing of what the user types leaves the source. Typing
    // between the taps does not interrupt a double tap.
    Ordinary,
};

enum class KeyDirection {
    Press,
    Release,
    // The key was down when its keyboard vanished or dropped events: it
    // counts as up, and every tap in progress is abandoned, since what
    // happened meanwhile is unknown. A key code that is not held only
    // abandons the taps.
    Lost,
};

struct ModifierKeyEvent {
    ModifierKeyKind kind;
    uint32_t key_code; // tells the left and right keys apart
    KeyDirection direction;
    // When the key changed, on the monotonic clock, where the source knows
    // it; otherwise the listener takes the time it reads the event.
    std::optional<std::chrono::steady_clock::time_point> time = std::nullopt;
};

// Both releases of a double tap lie at most this far apart.
inline constexpr std::chrono::nanoseconds double_tap_window { 420'000'000 };

struct ModifierTapState {
    std::optional<std::chrono::steady_clock::time_point> last_release;
    bool pressed = false;
    bool interrupted = false;
};

struct DoubleTapState {
    ModifierTapState shift;
    ModifierTapState ctrl;
    // Keys now down, with their kind as it was when they went down, so that a
    // key-map change between press and release cannot leave a key stuck and
    // a repeated press is told from a new one.
    std::map<uint32_t, ModifierKeyKind> held;
};

// Feeds one event at `now` (monotonic). Left and right keys of a modifier
// share its state: the modifier is down while any of its keys is. Answers the
// modifier whose double tap this event completed.
std::optional<Modifier> handle_modifier_event(DoubleTapState& state, ModifierKeyEvent const& event, std::chrono::steady_clock::time_point now);

}
