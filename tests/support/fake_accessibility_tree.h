#pragma once

// An accessibility tree built by the test: elements with the attributes the
// test gives them, parents, and a system-wide element naming the focus.
// Elements record the ranges they were asked for and the time-outs set on
// them. Not safe across threads.

#include "context_capture/accessibility_tree.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

using context_capture::ElementAttribute;
using context_capture::OffsetUnit;
using context_capture::RangeAttribute;
using context_capture::TextAttribute;
using context_capture::TextRange;

class FakeAccessibleElement final : public context_capture::AccessibleElement {
public:
    explicit FakeAccessibleElement(OffsetUnit unit = OffsetUnit::Utf16CodeUnits)
        : m_unit(unit)
    {
    }

    // An editable text: its value, its character count and text by range
    // (both in the element's unit), and a selection.
    static std::shared_ptr<FakeAccessibleElement> text_field(std::string const& text, TextRange selection,
        OffsetUnit unit = OffsetUnit::Utf16CodeUnits);

    std::optional<std::string> text_attribute(TextAttribute attribute) override;
    std::optional<TextRange> range_attribute(RangeAttribute attribute) override;
    std::optional<int64_t> number_of_characters() override { return character_count; }
    std::optional<std::string> string_for_range(TextRange range) override;
    std::shared_ptr<AccessibleElement> element_attribute(ElementAttribute attribute) override;
    std::optional<int64_t> process_id() override { return pid; }
    void set_messaging_timeout(std::chrono::milliseconds timeout) override { timeouts.push_back(timeout); }
    bool is_protected_text() override { return protected_text; }

    std::map<TextAttribute, std::string> texts;
    std::map<RangeAttribute, TextRange> ranges;
    std::optional<int64_t> character_count;
    // What ranges are read from; nothing makes every range read fail.
    std::optional<std::string> range_text;
    std::map<ElementAttribute, std::shared_ptr<FakeAccessibleElement>> elements;
    std::optional<int64_t> pid;
    bool protected_text = false;

    std::vector<TextRange> range_requests;
    std::vector<std::chrono::milliseconds> timeouts;

private:
    OffsetUnit m_unit;
};

class FakeAccessibilityTree final : public context_capture::AccessibilityTree {
public:
    explicit FakeAccessibilityTree(OffsetUnit unit = OffsetUnit::Utf16CodeUnits)
        : unit(unit)
    {
    }

    // Makes `element` the focused element of `application`, in `window`
    // (either may be null).
    void focus(std::shared_ptr<FakeAccessibleElement> element, std::shared_ptr<FakeAccessibleElement> application,
        std::shared_ptr<FakeAccessibleElement> window);

    bool is_process_trusted() override { return trusted; }
    std::shared_ptr<context_capture::AccessibleElement> system_wide_element() override { return system_wide; }
    OffsetUnit offset_unit() const override { return unit; }

    bool trusted = true;
    OffsetUnit unit;
    std::shared_ptr<FakeAccessibleElement> system_wide = std::make_shared<FakeAccessibleElement>();
};

}
