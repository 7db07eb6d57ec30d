#pragma once

// Accessible elements of the desktop read through libatspi. AT-SPI has no
// system-wide focus query: the focused application is the one owning the
// active window, and the focused element is the element of that window
// whose state says focused. Offsets are in Unicode characters.
//
// libatspi is not safe across threads: only the capture's lock holder may
// call into these elements (context_capture/accessibility_context_capture.h).

#include "context_capture/accessibility_tree.h"
#include "platform/linux/glib_ptr.h"

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>

namespace murmaline::platform::linux_desktop {

using context_capture::AccessibleElement;
using context_capture::ElementAttribute;
using context_capture::RangeAttribute;
using context_capture::TextAttribute;
using context_capture::TextRange;

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(GObjectPtr<AtspiAccessible> accessible)
        : m_accessible(std::move(accessible))
    {
    }

    std::optional<std::string> text_attribute(TextAttribute attribute) override;
    std::optional<TextRange> range_attribute(RangeAttribute attribute) override;
    std::optional<int64_t> number_of_characters() override;
    std::optional<std::string> string_for_range(TextRange range) override;
    std::shared_ptr<AccessibleElement> element_attribute(ElementAttribute attribute) override;
    std::optional<int64_t> process_id() override;
    void set_messaging_timeout(std::chrono::milliseconds timeout) override;
    bool is_protected_text() override;

private:
    // The element's text interface; null for elements without text and for
    // protected fields.
    GObjectPtr<AtspiText> readable_text();

    GObjectPtr<AtspiAccessible> m_accessible;
};

// The desktop: knows the focused application and element, nothing else.
class AtspiDesktopElement final : public AccessibleElement {
public:
    explicit AtspiDesktopElement(GObjectPtr<AtspiAccessible> desktop)
        : m_desktop(std::move(desktop))
    {
    }

    std::optional<std::string> text_attribute(TextAttribute) override { return std::nullopt; }
    std::optional<TextRange> range_attribute(RangeAttribute) override { return std::nullopt; }
    std::optional<int64_t> number_of_characters() override { return std::nullopt; }
    std::optional<std::string> string_for_range(TextRange) override { return std::nullopt; }
    std::shared_ptr<AccessibleElement> element_attribute(ElementAttribute attribute) override;
    std::optional<int64_t> process_id() override { return std::nullopt; }
    void set_messaging_timeout(std::chrono::milliseconds timeout) override;
    bool is_protected_text() override { return false; }

private:
    // Looks for the active window once per desktop element.
    void find_active_window();

    GObjectPtr<AtspiAccessible> m_desktop;
    bool m_searched = false;
    GObjectPtr<AtspiAccessible> m_application;
    GObjectPtr<AtspiAccessible> m_window;
};

}
