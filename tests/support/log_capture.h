#pragma once

#include "common/log.h"

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmaline::testing {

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

    std::vector<CapturedLine> lines() const;
    // The messages that contain `text`.
    std::vector<CapturedLine> containing(std::string_view text) const;
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    logging::Level m_previous_level;
};

}
