#pragma once

// A real desktop for one test: a private X server with openbox, and in the
// application state our clipboard owner and the XTest desktop on it, with
// paste trusted. The window manager stops before the server.

#include "support/child_process.h"
#include "support/xvfb_server.h"

#include <expected>
#include <filesystem>
#include <string>

namespace murmaline::lib {
struct AppState;
}

namespace murmaline::testing {

class RealDesktop {
public:
    // `home` is openbox's home folder.
    static std::expected<RealDesktop, std::string> start(lib::AppState& state, std::filesystem::path const& home);

    std::string const& display() const { return m_server.display(); }

private:
    RealDesktop(XvfbServer server, ChildProcess window_manager)
        : m_server(std::move(server))
        , m_window_manager(std::move(window_manager))
    {
    }

    XvfbServer m_server;
    ChildProcess m_window_manager;
};

}
