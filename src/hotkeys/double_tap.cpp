/*
 * Turns key presses and releases into completed double taps of Shift or Ctrl.
 * handle_modifier_event first updates the map of held keys, then works out whether the modifier as
 * a whole went down or up; only a full release reaches release(), which compares times. All state
 * is in the caller's DoubleTapState and nothing here locks, so one state must not be fed from two
 * threads at once.
 */
#include "hotkeys/double_tap.h"

#include <algorithm>

namespace murmaline::hotkeys {

namespace {

bool is_down(DoubleTapState const& state, ModifierKeyKind kind)
{
    return std::any_of(state.held.begin(), state.held.end(), [kind](auto const& entry) { return entry.second == kind; });
}

ModifierTapState& tap_state(DoubleTapState& state, Modifier modifier)
{
    return modifier == Modifier::Shift ? state.shift : state.ctrl;
}

std::optional<Modifier> watched_modifier(ModifierKeyKind kind)
{
    switch (kind) {
    case ModifierKeyKind::Shift:
        return Modifier::Shift;
    case ModifierKeyKind::Ctrl:
        return Modifier::Ctrl;
    case ModifierKeyKind::Other:
    case ModifierKeyKind::Ordinary:
        return std::nullopt;
    }
    return std::nullopt;
}

// The modifier went up: a release within the window of the previous one,
// with no other modifier between them, completes a double tap.
bool release(ModifierTapState& tap, std::chrono::steady_clock::time_point now)
{
    tap.pressed = false;
    // Measured from release to release: 0 and 420 ms complete a double tap, while at 0 and 421 ms
    // the second becomes the new first. A completed pair is forgotten, so releases at 0, 200 and
    // 400 ms give one double tap, not two.
    if (tap.last_release && !tap.interrupted && now - *tap.last_release <= double_tap_window) {
        tap.last_release.reset();
        tap.interrupted = false;
        return true;
    }
    tap.last_release = now;
    tap.interrupted = false;
    return false;
}

}

std::string_view modifier_name(Modifier modifier)
{
    return modifier == Modifier::Shift ? "shift" : "ctrl";
}

std::optional<Modifier> handle_modifier_event(DoubleTapState& state, ModifierKeyEvent const& event, std::chrono::steady_clock::time_point now)
{
    if (event.kind == ModifierKeyKind::Ordinary)
        return std::nullopt;
    if (event.direction == KeyDirection::Lost) {
        state.held.erase(event.key_code);
        state.shift = {};
        state.ctrl = {};
        return std::nullopt;
    }
    ModifierKeyKind kind = event.kind;
    if (event.direction == KeyDirection::Press) {
        if (!state.held.emplace(event.key_code, kind).second)
            return std::nullopt; // key repeat
    } else {
        auto held = state.held.find(event.key_code);
        if (held == state.held.end())
            return std::nullopt; // a release without a seen press
        kind = held->second;
        state.held.erase(held);
    }

    auto modifier = watched_modifier(kind);
    if (!modifier) {
        state.shift.interrupted = true;
        state.ctrl.interrupted = true;
        return std::nullopt;
    }
    ModifierTapState& tap = tap_state(state, *modifier);
    // Asked after held was updated: with both Shift keys down, releasing the left one still finds
    // the right one, so the tap ends with the last key.
    if (is_down(state, kind)) {
        tap.pressed = true;
        return std::nullopt;
    }
    // A Lost event for another key can have cleared the press while this key stayed in held; its
    // release must not count as a tap.
    if (!tap.pressed)
        return std::nullopt;
    if (release(tap, now))
        return modifier;
    return std::nullopt;
}

}
