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
#include "common/log.h"
#include <spdlog/sinks/base_sink.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
struct CapturedLine {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;
};
// Records what every logger writes while it lives, at every level (the
// loggers are set to trace for the time of the capture).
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
    std::vector<CapturedLine> lines() const;
    // The messages that contain `text`.
    std::vector<CapturedLine> containing(std::string_view text) const;
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const;
    class Sink;
    std::shared_ptr<Sink> m_sink;
    logging::Level m_previous_level;
};

}
