// Desktop automation through the RemoteDesktop portal (GNOME, KDE Plasma):
// the paste keys only. These desktops tell no program which window is in
// front, so none is remembered: the paste goes to the window that has the
// focus, which the badge never takes.

#include "platform/desktop_automation.h"
#include "common/log.h"
#include "platform/linux/remote_desktop_portal.h"

#include <linux/input-event-codes.h>

namespace murmaline::platform {

namespace {

using linux_desktop::RemoteDesktopPortal;

class PortalDesktopAutomation final : public DesktopAutomation {
public:
    explicit PortalDesktopAutomation(std::unique_ptr<RemoteDesktopPortal> portal)
        : m_portal(std::move(portal))
    {
    }

    bool can_send_keystrokes() override { return true; }
    std::optional<std::string> frontmost_window() override { return std::nullopt; }
    std::expected<void, std::string> activate_window(std::string const&) override
    {
        return std::unexpected(std::string("this desktop does not let programs activate windows"));
    }

    bool send_shortcut(ShortcutKey key) override
    {
        auto sent = m_portal->send_chord({ KEY_LEFTCTRL, key == ShortcutKey::Copy ? KEY_C : KEY_V });
        if (!sent)
            logging::warn(logging::Target::App, "The desktop portal sent no keys: {}", sent.error());
        return sent.has_value();
    }

private:
    std::unique_ptr<RemoteDesktopPortal> m_portal;
};

}

std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_portal_desktop_automation(std::string const& bus_address, PortalTokenStore tokens)
{
    auto portal = RemoteDesktopPortal::connect(bus_address, std::move(tokens));
    if (!portal)
        return std::unexpected(portal.error());
    return std::make_shared<PortalDesktopAutomation>(std::move(*portal));
}

}
