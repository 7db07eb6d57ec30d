/*
 * Brings up an X server, a window manager, the clipboard and desktop automation, in that order,
 * since the later ones need the server's display. The first failure is returned as text, and
 * whatever had started is released with its local variable.
 */
#include "support/real_desktop.h"

#include "lib/app_state.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop_automation.h"
#include "support/fake_permission_probe.h"
#include "support/window_manager.h"

namespace murmaline::testing {

std::expected<RealDesktop, std::string> RealDesktop::start(lib::AppState& state, std::filesystem::path const& home)
{
    auto server = XvfbServer::start();
    if (!server)
        return std::unexpected(server.error());
    auto window_manager = start_openbox(server->display(), home.string());
    if (!window_manager)
        return std::unexpected(window_manager.error());
    auto clipboard = platform::create_system_clipboard(server->display());
    if (!clipboard)
        return std::unexpected(clipboard.error().to_string());
    auto desktop = platform::create_system_desktop_automation(server->display());
    if (!desktop)
        return std::unexpected(desktop.error());
    // The state is changed only once everything has started, so a failed start leaves it as it
    // was.
    state.clipboard = *clipboard;
    state.desktop = *desktop;
    auto probe = std::make_shared<FakePermissionProbe>();
    // A fake probe reports the accessibility permission, so the result does not depend on the
    // machine.
    probe->set_accessibility(true, true);
    state.permission_probe = probe;
    return RealDesktop(std::move(*server), std::move(*window_manager));
}

}
