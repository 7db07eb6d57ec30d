#pragma once

// The text around the caret of the focused control, as a `ContextSnapshot`
// JSON value (keys sorted). Blocks while it reads the tree; never fails.

#include "common/json.h"
#include "context_capture/accessibility_tree.h"

#include <chrono>
#include <optional>
#include <string>

namespace murmaline::context_capture {

inline constexpr char const* no_readable_text_context = "Focused accessibility element exposes no readable text and selection range";

Json capture_text_context(AccessibilityTree& tree, std::chrono::system_clock::time_point captured_at,
    std::optional<std::string> const& recording_mode, std::string const& app_version);

}
