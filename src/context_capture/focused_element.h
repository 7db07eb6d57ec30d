#pragma once

// The focused element lookup shared by both captures, the readers that turn
// every failed read into a missing value, and the JSON descriptions of the
// front application and the focused control.

#include "common/json.h"
#include "context_capture/accessibility_tree.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::context_capture {

// Bounds every call on the system-wide element and, in the text capture, on
// each element of the chain.
inline constexpr std::chrono::milliseconds messaging_timeout { 200 };
// The focused element and up to eight ancestors.
inline constexpr int element_chain_limit = 9;

inline constexpr char const* system_wide_element_missing = "AXUIElementCreateSystemWide returned null";
inline constexpr char const* no_focused_element = "No focused accessibility element";

struct FocusedElement {
    std::shared_ptr<AccessibleElement> element;
    // Null when the desktop names no focused application.
    std::shared_ptr<AccessibleElement> application;
};

// Fails with the text the snapshots carry as `reason`.
std::expected<FocusedElement, std::string> look_up_focused_element(AccessibilityTree& tree);

// A text attribute as valid UTF-8.
std::optional<std::string> read_text(AccessibleElement& element, TextAttribute attribute);
// A character count; a negative one counts as missing.
std::optional<int64_t> read_number_of_characters(AccessibleElement& element);
// The text of [location, location + length): empty for a zero length
// without asking the element, missing for a negative location or length.
std::optional<std::string> read_text_range(AccessibleElement& element, int64_t location, int64_t length);

// The front application and its focused window; {"available": false} when
// no application is known.
Json foreground_window_json(AccessibleElement* application);
Json focused_control_json(AccessibleElement& element);

}
