/*
 * Chooses the desktop that text injection drives for the run. A missing display or a failed set-up
 * yields the unavailable desktop instead of an error, so callers need no separate case for it.
 */
#include "platform/desktop_automation.h"

#include "common/env.h"
#include "common/log.h"

namespace murmaline::platform {

std::shared_ptr<DesktopAutomation> choose_desktop_automation(common::Env const& env)
{
    auto display = env.trimmed_non_empty("DISPLAY");
    if (!display)
        return std::make_shared<UnavailableDesktopAutomation>();
    auto desktop = create_system_desktop_automation(*display);
    if (!desktop) {
        // Only a display that was named but could not be used is logged; having none is treated as
        // an ordinary set-up.
        logging::warn(logging::Target::App, "Desktop automation not available: {}", desktop.error());
        return std::make_shared<UnavailableDesktopAutomation>();
    }
    return std::move(*desktop);
}

}
