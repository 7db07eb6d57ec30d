#pragma once

#include <expected>
#include <string>
#include <sys/types.h>

namespace murmaline::testing {

// A private X server for one test (1920x1080, 24 bits): Xvfb on a display number it picks itself
// (-displayfd), stopped by its pid on destruction or `stop`.
class XvfbServer {
public:
    static std::expected<XvfbServer, std::string> start();
    XvfbServer(XvfbServer&& other) noexcept;
    XvfbServer& operator=(XvfbServer&&) = delete;
    ~XvfbServer();

    // ":N", the DISPLAY value.
    std::string const& display() const { return m_display; }
    // Ends the server and waits for it.
    void stop();

private:
    XvfbServer(pid_t pid, std::string display)
        : m_pid(pid)
        , m_display(std::move(display))
    {
    }

    pid_t m_pid = -1;
    std::string m_display;
};

}
