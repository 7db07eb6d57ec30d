#include "support/fake_accessibility_tree.h"

#include "context_capture/character_text.h"

namespace murmaline::testing {

std::shared_ptr<FakeAccessibleElement> FakeAccessibleElement::text_field(std::string const& text, TextRange selection, OffsetUnit unit)
{
    auto field = std::make_shared<FakeAccessibleElement>(unit);
    field->texts[TextAttribute::Role] = "AXTextArea";
    field->texts[TextAttribute::Value] = text;
    field->range_text = text;
    field->character_count = static_cast<int64_t>(context_capture::CharacterText(text).length_in(unit));
    field->ranges[RangeAttribute::SelectedTextRange] = selection;
    return field;
}

std::optional<std::string> FakeAccessibleElement::text_attribute(TextAttribute attribute)
{
    auto found = texts.find(attribute);
    if (found == texts.end())
        return std::nullopt;
    return found->second;
}

std::optional<TextRange> FakeAccessibleElement::range_attribute(RangeAttribute attribute)
{
    auto found = ranges.find(attribute);
    if (found == ranges.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> FakeAccessibleElement::string_for_range(TextRange range)
{
    range_requests.push_back(range);
    if (!range_text || range.location < 0 || range.length < 0)
        return std::nullopt;
    context_capture::CharacterText text(*range_text);
    // Like a desktop element, a range past the end is an error.
    auto end = static_cast<uint64_t>(range.location) + static_cast<uint64_t>(range.length);
    if (end > text.length_in(m_unit))
        return std::nullopt;
    return text.slice(text.index_of_offset(static_cast<uint64_t>(range.location), m_unit), text.index_of_offset(end, m_unit));
}

std::shared_ptr<context_capture::AccessibleElement> FakeAccessibleElement::element_attribute(ElementAttribute attribute)
{
    auto found = elements.find(attribute);
    if (found == elements.end())
        return nullptr;
    return found->second;
}

// Without an application the window is ignored, as there is no element to hang it on.
void FakeAccessibilityTree::focus(std::shared_ptr<FakeAccessibleElement> element, std::shared_ptr<FakeAccessibleElement> application,
    std::shared_ptr<FakeAccessibleElement> window)
{
    system_wide->elements[ElementAttribute::FocusedUIElement] = element;
    system_wide->elements[ElementAttribute::FocusedApplication] = application;
    if (application)
        application->elements[ElementAttribute::FocusedWindow] = window;
}

}
