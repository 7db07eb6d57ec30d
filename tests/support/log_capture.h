#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace murmaline::testing {

// Records every log line written while it lives, as "<level> <target>: <message>"
// (for example "warning app_lib: ...").
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<std::string> lines() const;
    // True when some line contains `text`.
    bool contains(std::string_view text) const;

private:
    std::shared_ptr<spdlog::sinks::sink> m_sink;
};

}
