#pragma once

// Key sequences with the double taps they must give, shared by the tests of
// the recognition itself and of every source that feeds it. Keys are X key
// codes (Shift_L 50, Shift_R 62, Control_L 37, Control_R 105, Alt_L 64); a
// source with other codes translates them.

#include "hotkeys/double_tap.h"

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

namespace murmaline::testing {

inline constexpr uint32_t x_shift_left = 50;
inline constexpr uint32_t x_shift_right = 62;
inline constexpr uint32_t x_ctrl_left = 37;
inline constexpr uint32_t x_ctrl_right = 105;
inline constexpr uint32_t x_alt_left = 64;

struct TapStep {
    int at_ms;
    hotkeys::ModifierKeyKind kind;
    uint32_t key;
    hotkeys::KeyDirection direction;
};

// The modifiers and times (ms) of the double taps that a sequence completes.
using Taps = std::vector<std::pair<hotkeys::Modifier, int>>;

struct DoubleTapCase {
    char const* name;
    std::vector<TapStep> sequence;
    Taps expected;
    // The case changes a key's meaning through the X key map, which only the
    // X source has.
    bool needs_key_map = false;
};

std::vector<DoubleTapCase> const& double_tap_cases();

// Test parameters print as their names.
inline void PrintTo(DoubleTapCase const& sequence, std::ostream* out) { *out << sequence.name; }

}
