#pragma once

// The RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop) as a
// keyboard: GNOME and KDE Plasma offer no virtual keyboard to programs, but
// their portals send keys on our behalf once the user has approved a remote
// control session. One session is opened when first needed and kept for the
// program's life, so the user approves once per run (or once for good where
// the portal can persist the approval: its restore token is kept through
// `PortalTokenStore`).
//
// Thread-safe: calls are serialised.

#include "platform/desktop_automation.h"
#include "platform/linux/glib_ptr.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmaline::platform::linux_desktop {

// How long the user may take to approve the session.
inline constexpr std::chrono::seconds portal_approval_timeout { 120 };
// Keys sent sooner after the approval get lost: focus and the clipboard
// offer come back to the window only after the dialog has gone.
inline constexpr std::chrono::milliseconds portal_settle_delay { 1000 };

class RemoteDesktopPortal {
public:
    // Connects to the session bus at `address` (empty: the user's session
    // bus) and checks that the portal offers RemoteDesktop; no session is
    // opened yet. The error is a text for logs.
    static std::expected<std::unique_ptr<RemoteDesktopPortal>, std::string> connect(std::string const& address, PortalTokenStore tokens);
    ~RemoteDesktopPortal();

    // Presses the evdev key codes of `chord` in order and releases them in
    // reverse order, opening the session first when none is running (the
    // approval dialog shows then). The error is a text for the user.
    std::expected<void, std::string> send_chord(std::vector<int32_t> const& chord);

    uint32_t version() const { return m_version; }

private:
    RemoteDesktopPortal(GObjectPtr<GDBusConnection> connection, uint32_t version, PortalTokenStore tokens);
    std::expected<void, std::string> open_session();
    // Calls `method` with `arguments` (whose last member is the options
    // dictionary, built with a handle token) and waits for its Response.
    std::expected<GVariantPtr, std::string> request(char const* method, GVariant* arguments, std::string const& token, std::chrono::milliseconds timeout);
    std::string next_token();

    GObjectPtr<GDBusConnection> m_connection;
    uint32_t m_version;
    PortalTokenStore m_tokens;
    std::mutex m_mutex;
    uint64_t m_next_token = 0;
    std::optional<std::string> m_session;
    std::chrono::steady_clock::time_point m_ready_at;
    bool m_primed = false;
};

}
