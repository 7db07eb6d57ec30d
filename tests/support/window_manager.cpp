#include "support/window_manager.h"

#include "platform/linux/xcb_support.h"
#include "support/x_paste_target.h"

#include <thread>

namespace murmaline::testing {

namespace {

using namespace std::chrono_literals;

// openbox announces itself before it focuses new windows, and a window
// mapped during its start is managed but not focused. It is ready once a
// new window of ours gets the focus.
bool focuses_new_windows(std::string const& display)
{
    auto probe = XPasteTarget::open(display, "window manager probe");
    return probe && wait_for_active_window(display, (*probe)->window(), 1s);
}

}

std::expected<ChildProcess, std::string> start_openbox(std::string const& display, std::string const& home)
{
    auto process = ChildProcess::start({ "/usr/bin/openbox", "--sm-disable" },
        minimal_environment({ { "DISPLAY", display }, { "HOME", home }, { "XDG_CONFIG_HOME", home + "/.config" } }), home + "/openbox.log");
    if (!process)
        return std::unexpected("cannot start openbox");
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (focuses_new_windows(display))
            return std::move(*process);
        if (!process->running())
            return std::unexpected("openbox ended at start");
    }
    return std::unexpected("openbox did not focus new windows in time");
}

}
