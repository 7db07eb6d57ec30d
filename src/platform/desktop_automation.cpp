/*
 * Picks the desktop driver for this run from the session type and the environment, trying
 * candidates in order and falling back to an UnavailableDesktopAutomation instead of returning an
 * error. The Wayland path joins the errors of its candidates into one reason the user can be
 * shown; the X11 path only logs its error.
 */
#include "platform/desktop_automation.h"

#include "common/env.h"
#include "common/log.h"
#include "platform/session_type.h"

#include <fmt/format.h>

namespace murmaline::platform {

namespace {

std::shared_ptr<DesktopAutomation> wayland_desktop(common::Env const& env, PortalTokenStore tokens)
{
    auto display = env.trimmed_non_empty("WAYLAND_DISPLAY").value_or("wayland-0");
    auto wlroots = create_wlroots_desktop_automation(display);
    if (wlroots) {
        logging::info(logging::Target::App, "Desktop automation: Wayland virtual keyboard");
        return std::move(*wlroots);
    }
    // Stands as the portal's error when the bus check below fails; a portal that was tried and
    // failed overwrites it.
    std::string portal_error = "no session bus to ask the desktop portal";
    if (user_session_bus_exists(env)) {
        auto portal = create_portal_desktop_automation({}, std::move(tokens));
        if (portal) {
            logging::info(logging::Target::App, "Desktop automation: RemoteDesktop portal");
            return std::move(*portal);
        }
        portal_error = portal.error();
    }
    std::string reason = fmt::format("the compositor offers no virtual keyboard ({}) and {}", wlroots.error(), portal_error);
    logging::warn(logging::Target::App, "Desktop automation not available: {}", reason);
    return std::make_shared<UnavailableDesktopAutomation>(std::move(reason));
}

}

std::shared_ptr<DesktopAutomation> choose_desktop_automation(common::Env const& env, PortalTokenStore tokens)
{
    if (detect_session_type(env) == SessionType::Wayland)
        return wayland_desktop(env, std::move(tokens));
    auto display = env.trimmed_non_empty("DISPLAY");
    if (!display)
        return std::make_shared<UnavailableDesktopAutomation>();
    auto desktop = create_system_desktop_automation(*display);
    if (!desktop) {
        logging::warn(logging::Target::App, "Desktop automation not available: {}", desktop.error());
        // Built without a reason, so paste_unavailable_reason() answers nothing here, unlike the
        // Wayland fallback.
        return std::make_shared<UnavailableDesktopAutomation>();
    }
    return std::move(*desktop);
}

}
