// Desktop automation on wlroots compositors (sway, Hyprland, ...): keys from
// our virtual keyboard, the window in front from the foreign-toplevel
// protocol. Everything runs on the shared Wayland connection's thread.

#include "platform/desktop_automation.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wlr_foreign_toplevels.h"
#include "platform/linux/wlr_virtual_keyboard.h"
#include "platform/terminal_apps.h"

#include <linux/input-event-codes.h>

namespace murmaline::platform {

namespace {

using wayland::ForeignToplevels;
using wayland::VirtualKeyboard;
using wayland::WaylandClient;

// Each method that touches Wayland objects goes through the client's call(), which keeps them on
// the connection's thread. m_toplevels may be null: keys still work then, but no window is known.
class WlrootsDesktopAutomation final : public DesktopAutomation {
public:
    WlrootsDesktopAutomation(std::shared_ptr<WaylandClient> client, std::unique_ptr<VirtualKeyboard> keyboard, std::unique_ptr<ForeignToplevels> toplevels)
        : m_client(std::move(client))
        , m_keyboard(std::move(keyboard))
        , m_toplevels(std::move(toplevels))
    {
    }

    ~WlrootsDesktopAutomation() override
    {
        // Both objects belong to the connection's thread, so they are released there; left to the
        // member destructors, they would go on whichever thread drops the last reference.
        m_client->call([this] {
            m_keyboard.reset();
            m_toplevels.reset();
        });
    }

    bool can_send_keystrokes() override { return true; }

    std::optional<std::string> frontmost_window() override
    {
        return m_client->call([this]() -> std::optional<std::string> {
            if (!m_toplevels)
                return std::nullopt;
            // Focus changes may still wait unread on the connection.
            m_client->roundtrip();
            // Nothing is returned when no window is activated.
            if (auto front = m_toplevels->activated())
                return front->name;
            return std::nullopt;
        });
    }

    std::expected<void, std::string> activate_window(std::string const& window) override
    {
        return m_client->call([&]() -> std::expected<void, std::string> {
            if (!m_toplevels)
                return std::unexpected(std::string("the compositor does not tell which window is in front"));
            // Brings the list of windows up to date first, so a window opened or closed since the
            // last read is accounted for.
            m_client->roundtrip();
            return m_toplevels->activate(window);
        });
    }

    bool send_shortcut(ShortcutKey key) override
    {
        return m_client->call([&] {
            // A terminal reads Ctrl+V as ^V; it pastes with Ctrl+Shift+V.
            bool terminal = false;
            // Without a window list the front counts as no terminal, and the plain Ctrl chord is
            // sent.
            if (m_toplevels) {
                m_client->roundtrip();
                if (auto front = m_toplevels->activated())
                    terminal = is_terminal_app(front->app_id);
            }
            // Shift is added for both keys: a terminal gets Ctrl+Shift+C for a copy, since plain
            // Ctrl+C would normally interrupt the program running in it.
            std::vector<uint32_t> modifiers { KEY_LEFTCTRL };
            if (terminal)
                modifiers.push_back(KEY_LEFTSHIFT);
            return m_keyboard->send_chord(modifiers, key == ShortcutKey::Copy ? KEY_C : KEY_V);
        });
    }

private:
    std::shared_ptr<WaylandClient> m_client;
    std::unique_ptr<VirtualKeyboard> m_keyboard;
    std::unique_ptr<ForeignToplevels> m_toplevels;
};

}

std::expected<std::shared_ptr<DesktopAutomation>, std::string> create_wlroots_desktop_automation(std::string const& display)
{
    auto client = WaylandClient::shared(display);
    if (!client)
        return std::unexpected(client.error());
    // The protocol objects are created on the connection's thread, where they are later used and
    // released.
    auto parts = (*client)->call([&]() -> std::expected<std::pair<std::unique_ptr<VirtualKeyboard>, std::unique_ptr<ForeignToplevels>>, std::string> {
        auto keyboard = VirtualKeyboard::create(**client);
        if (!keyboard)
            return std::unexpected(keyboard.error());
        // Only the keyboard is required. A null window list is passed on as it is, and the methods
        // check for it.
        return std::pair { std::move(*keyboard), ForeignToplevels::create(**client) };
    });
    if (!parts)
        return std::unexpected(parts.error());
    // The client is moved only now, after the call that still used it.
    return std::make_shared<WlrootsDesktopAutomation>(std::move(*client), std::move(parts->first), std::move(parts->second));
}

}
