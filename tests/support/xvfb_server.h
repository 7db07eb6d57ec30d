#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::testing {

// A private X server (Xvfb, 1920x1080, 24 bits) on a display number the
// server picks itself among the free ones; stopped on destruction.
class XvfbServer {
public:
    static std::unique_ptr<XvfbServer> start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~XvfbServer();
    XvfbServer(XvfbServer const&) = delete;
    XvfbServer& operator=(XvfbServer const&) = delete;

    // ":N", for DISPLAY.
    std::string const& display() const { return m_display; }

private:
    XvfbServer(int pid, std::string display)
        : m_pid(pid)
        , m_display(std::move(display))
    {
    }
    int m_pid;
    std::string m_display;
};

}
