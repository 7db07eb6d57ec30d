#include "macos_hotkeys/input_monitoring.h"

#include "lib/app_handle.h"
#include "macos_hotkeys/modifier_listener.h"

namespace murmaline::macos_hotkeys {

std::expected<bool, std::string> request_input_monitoring(lib::AppHandle& app)
{
    if (!input_monitoring_granted(app.env()))
        return false;
    start_modifier_listener();
    return true;
}

}
