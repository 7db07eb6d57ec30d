#pragma once

#include "common/log.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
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

    // Every line as "<level> <target>: <message>" (for example "warning app_lib: ...").
    std::vector<std::string> lines() const;
    // True when some line contains `text`.
    bool contains(std::string_view text) const;
    // The captured lines whose message contains `text`.
    std::vector<CapturedLine> containing(std::string_view text) const;
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const;
    // Lines whose message equals `message` exactly.
    size_t count(std::string_view message) const;
    // Lines whose message begins with `prefix`.
    size_t count_prefix(std::string_view prefix) const;
    // A line with exactly this level, target and message.
    bool contains(logging::Level level, std::string_view target, std::string_view message) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    logging::Level m_previous_level;
};

}
