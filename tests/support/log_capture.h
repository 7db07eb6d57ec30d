#pragma once

#include "common/log.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmaline::testing {

struct CapturedLine {
    std::string target; // "app_lib", ...
    logging::Level level;
    std::string message;
};

// Records every log line written while it exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<CapturedLine> lines() const;
    // The lines whose message contains `text`.
    std::vector<CapturedLine> matching(std::string const& text) const;
    // Waits until a line containing `text` has been written.
    bool wait_for(std::string const& text, std::chrono::milliseconds timeout) const;

private:
    class Sink;
    struct State {
        mutable std::mutex mutex;
        std::condition_variable added;
        std::vector<CapturedLine> lines;
    };
    std::shared_ptr<State> m_state;
    std::shared_ptr<spdlog::sinks::sink> m_sink;
};

}
