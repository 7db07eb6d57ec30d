#pragma once

#include "common/log.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::testing {

struct LoggedLine {
    logging::Level level;
    std::string target; // "app_lib::backend"
    std::string message;
};

// Records every log line written while it lives, at every level (the level
// in force before comes back when it ends).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    // Each line as "<level> <target>: <message>" (for example "warning app_lib: ...").
    std::vector<std::string> lines() const;
    // True when some line, in the form above, contains `text`.
    bool contains(std::string_view text) const;

    std::vector<LoggedLine> entries() const;
    // Lines whose message equals `message` exactly.
    size_t count(std::string_view message) const;
    // Lines whose message begins with `prefix`.
    size_t count_prefix(std::string_view prefix) const;
    bool contains(logging::Level level, std::string_view target, std::string_view message) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    logging::Level m_previous_level;
};

}
