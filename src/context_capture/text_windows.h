#pragma once

// The three text windows around a caret: up to 24000 positions before it, up
// to 2000 of the selection and up to 8000 after the selection's end, read
// either by ranges from the element or cut out of its whole value.

#include "context_capture/accessibility_tree.h"
#include "context_capture/character_text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::context_capture {

inline constexpr uint64_t window_before_caret = 24000;
inline constexpr uint64_t window_in_selection = 2000;
inline constexpr uint64_t window_after_selection = 8000;

inline constexpr char const* source_by_range = "macosAccessibilityRange";
inline constexpr char const* source_by_value = "macosAccessibilityValue";

// Where the caret is, in the tree's offset unit, and what told us.
struct Caret {
    int64_t position = 0;
    int64_t selection_length = 0;
    char const* source = "";
};

struct TextWindows {
    std::string before_text;
    std::string selected_text;
    std::string after_text;
    // Relative to `window_start`.
    uint64_t caret_start = 0;
    uint64_t caret_end = 0;
    uint64_t window_start = 0;
    uint64_t window_end = 0;
    char const* source = "";
};

// Reads the windows by range from an element holding `total` positions;
// nothing when any of the three reads fails.
std::optional<TextWindows> read_windows_by_range(AccessibleElement& element, Caret const& caret, int64_t total);
// Cuts the windows out of the element's whole value; offsets become
// character indices.
TextWindows cut_windows_from_value(CharacterText const& value, Caret const& caret, OffsetUnit unit);

}
