#pragma once

// The desktop's accessibility tree as context capture reads it: a
// system-wide element that knows the focused application and element, and
// elements with named attributes. Every read answers "missing" for any
// failure (no such attribute, an error of the desktop, a timeout, a value of
// another kind), so callers only decide what a missing attribute means.
//
// Offsets and lengths of ranges are in the tree's own unit
// (`AccessibilityTree::offset_unit`): UTF-16 code units on trees that count
// like that, Unicode characters on AT-SPI.
//
// Implementations need not be safe across threads: a tree and its elements
// are used by one capture at a time (AccessibilityContextCapture holds a lock
// for each capture).

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::common {
class Env;
}

namespace murmaline::context_capture {

enum class TextAttribute { Role, Subrole, Title, Description, Value };
enum class RangeAttribute { SelectedTextRange, VisibleCharacterRange };
enum class ElementAttribute { FocusedApplication, FocusedUIElement, FocusedWindow, Parent };
enum class OffsetUnit { Utf16CodeUnits, Characters };

// A range as the tree reports it; either field may be negative, which the
// capture treats as missing.
struct TextRange {
    int64_t location = 0;
    int64_t length = 0;
};

class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual std::optional<std::string> text_attribute(TextAttribute attribute) = 0;
    virtual std::optional<TextRange> range_attribute(RangeAttribute attribute) = 0;
    virtual std::optional<int64_t> number_of_characters() = 0;
    // The text of a range with a location of at least 0 and a length above 0.
    virtual std::optional<std::string> string_for_range(TextRange range) = 0;
    virtual std::shared_ptr<AccessibleElement> element_attribute(ElementAttribute attribute) = 0;
    virtual std::optional<int64_t> process_id() = 0;
    // How long each later call on this element may wait for its owner.
    virtual void set_messaging_timeout(std::chrono::milliseconds timeout) = 0;
    // A field whose text is protected (a password entry). Its text is never
    // read, not even through its ancestors.
    virtual bool is_protected_text() = 0;
};

class AccessibilityTree {
public:
    virtual ~AccessibilityTree() = default;

    // Whether this process may read other applications' elements.
    virtual bool is_process_trusted() = 0;
    // Null when the desktop gives none.
    virtual std::shared_ptr<AccessibleElement> system_wide_element() = 0;
    virtual OffsetUnit offset_unit() const = 0;
};

// The desktop's own tree, reached through the accessibility bus that `env`
// names. Defined by the platform layer; fails with a text for logs when the
// bus cannot be reached.
std::expected<std::shared_ptr<AccessibilityTree>, std::string> create_system_accessibility_tree(common::Env const& env);

}
