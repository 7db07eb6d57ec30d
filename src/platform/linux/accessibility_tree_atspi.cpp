#include "context_capture/accessibility_tree.h"

#include "context_capture/focused_element.h"
#include "platform/linux/accessibility_bus.h"
#include "platform/linux/atspi_element.h"

#include <fmt/format.h>

#include <mutex>

namespace murmaline::context_capture {

namespace {

using platform::linux_desktop::AtspiDesktopElement;
using platform::linux_desktop::GObjectPtr;

// How long the start-up check waits for the session bus to name the
// accessibility bus.
constexpr std::chrono::milliseconds bus_lookup_timeout { 1000 };

class AtspiAccessibilityTree final : public AccessibilityTree {
public:
    // The bus answered and libatspi is connected to it.
    bool is_process_trusted() override { return true; }
    std::shared_ptr<AccessibleElement> system_wide_element() override
    {
        GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        return std::make_shared<AtspiDesktopElement>(std::move(desktop));
    }
    OffsetUnit offset_unit() const override { return OffsetUnit::Characters; }
};

// libatspi keeps one connection for the process; it is set up once.
std::expected<void, std::string> initialise_atspi()
{
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        result = atspi_init();
        auto timeout = static_cast<int>(messaging_timeout.count());
        atspi_set_timeout(timeout, timeout);
    });
    // 1 means another part of the process initialised it first.
    if (result != 0 && result != 1)
        return std::unexpected(fmt::format("atspi_init failed ({})", result));
    return {};
}

}

std::expected<std::shared_ptr<AccessibilityTree>, std::string> create_system_accessibility_tree(common::Env const& env)
{
    auto bus = platform::linux_desktop::reach_accessibility_bus(env, bus_lookup_timeout);
    if (!bus)
        return std::unexpected(bus.error());
    if (auto initialised = initialise_atspi(); !initialised)
        return std::unexpected(initialised.error());
    return std::make_shared<AtspiAccessibilityTree>();
}

}
