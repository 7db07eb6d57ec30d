#include "context_capture/focused_element.h"

#include "common/text.h"
#include "context_capture/context_capture.h"

namespace murmaline::context_capture {

std::expected<FocusedElement, std::string> look_up_focused_element(AccessibilityTree& tree)
{
    if (!tree.is_process_trusted())
        return std::unexpected(context_permission_required);
    auto system_wide = tree.system_wide_element();
    if (!system_wide)
        return std::unexpected(system_wide_element_missing);
    system_wide->set_messaging_timeout(messaging_timeout);

    FocusedElement focused;
    focused.application = system_wide->element_attribute(ElementAttribute::FocusedApplication);
    focused.element = system_wide->element_attribute(ElementAttribute::FocusedUIElement);
    if (!focused.element && focused.application)
        focused.element = focused.application->element_attribute(ElementAttribute::FocusedUIElement);
    if (!focused.element)
        return std::unexpected(no_focused_element);
    return focused;
}

std::optional<std::string> read_text(AccessibleElement& element, TextAttribute attribute)
{
    auto text = element.text_attribute(attribute);
    if (!text)
        return std::nullopt;
    return common::utf8_lossy(*text);
}

std::optional<int64_t> read_number_of_characters(AccessibleElement& element)
{
    auto count = element.number_of_characters();
    if (!count || *count < 0)
        return std::nullopt;
    return count;
}

std::optional<std::string> read_text_range(AccessibleElement& element, int64_t location, int64_t length)
{
    if (length == 0)
        return std::string();
    if (location < 0 || length < 0)
        return std::nullopt;
    auto text = element.string_for_range({ location, length });
    if (!text)
        return std::nullopt;
    return common::utf8_lossy(*text);
}

Json foreground_window_json(AccessibleElement* application)
{
    if (!application)
        return Json { { "available", false } };
    auto application_title = read_text(*application, TextAttribute::Title);
    std::optional<std::string> window_title;
    if (auto window = application->element_attribute(ElementAttribute::FocusedWindow))
        window_title = read_text(*window, TextAttribute::Title);
    auto process_id = application->process_id();
    return Json {
        { "applicationTitle", common::json_or_null(application_title) },
        { "available", true },
        { "processId", common::json_or_null(process_id) },
        { "processName", common::json_or_null(application_title) },
        { "role", common::json_or_null(read_text(*application, TextAttribute::Role)) },
        { "title", common::json_or_null(window_title ? window_title : application_title) },
        { "windowTitle", common::json_or_null(window_title) },
    };
}

Json focused_control_json(AccessibleElement& element)
{
    return Json {
        { "available", true },
        { "description", common::json_or_null(read_text(element, TextAttribute::Description)) },
        { "role", common::json_or_null(read_text(element, TextAttribute::Role)) },
        { "subrole", common::json_or_null(read_text(element, TextAttribute::Subrole)) },
        { "title", common::json_or_null(read_text(element, TextAttribute::Title)) },
    };
}

}
