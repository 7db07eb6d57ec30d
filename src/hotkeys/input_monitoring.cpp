/*
 * Connects the platform's permission request to the application: it supplies the probe, the
 * settings opener and the step that starts the listener once access is granted.
 */
#include "hotkeys/input_monitoring.h"

#include "audio/capture_control.h"
#include "lib/app_handle.h"
#include "lib/main_thread_work.h"
#include "hotkeys/modifier_listener.h"
#include "platform/permissions.h"

namespace murmaline::hotkeys {

namespace {

platform::NoticeShower notice_on_main_thread(shell::Shell& shell)
{
    return [&shell](std::string const& title, std::string const& body) {
        // This error stays in place if the work never runs. The inner lambda writes to this local
        // by reference, so the call must not return while that work is still pending.
        std::expected<void, std::string> shown = std::unexpected(std::string("the notification was not shown"));
        lib::run_on_main_thread(shell, [&] { shown = shell.notify(title, body); });
        return shown;
    };
}

}

std::expected<bool, std::string> request_input_monitoring(lib::AppHandle& app)
{
    auto probe = audio::permission_probe_of(*app.app_state());
    platform::SettingsOpener opener { app.env() };
    opener.show_notice = notice_on_main_thread(app.shell());
    return platform::request_input_monitoring(*probe, opener, [&app] { start_desktop_modifier_listener(app); });
}

void start_desktop_modifier_listener(lib::AppHandle& app)
{
    start_modifier_listener(hotkey_listener_state(), desktop_modifier_platform(app.env(), app.clock()));
}

}
