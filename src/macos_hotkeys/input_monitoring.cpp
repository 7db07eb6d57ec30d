#include "macos_hotkeys/input_monitoring.h"

#include "lib/app_handle.h"
#include "macos_hotkeys/modifier_listener.h"

namespace murmaline::macos_hotkeys {

std::expected<bool, std::string> request_input_monitoring(lib::AppHandle& app)
{
    auto platform = desktop_modifier_platform(app.env(), app.clock());
    if (!platform.input_monitoring_granted())
        return false;
    start_modifier_listener(hotkey_listener_state(), std::move(platform));
    return true;
}

}
