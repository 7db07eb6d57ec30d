#pragma once

// The whole text of the focused document, as a `DocumentScanSnapshot` JSON
// value (keys sorted). Blocks while it reads the tree; never fails.

#include "common/json.h"
#include "context_capture/accessibility_tree.h"

#include <chrono>
#include <cstddef>

namespace murmaline::context_capture {

inline constexpr size_t document_text_limit = 120000;
inline constexpr char const* no_readable_document_text = "Focused accessibility element exposes no readable document text";

Json capture_document_text(AccessibilityTree& tree, std::chrono::system_clock::time_point captured_at);

}
