#pragma once

#include "common/env.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace murmaline::speechmike {

inline constexpr std::string_view hid_trace_file_name = "murmaline-hid.log";

// Who writes a trace line; it decides how the line is also logged.
enum class TraceWriter {
    DeviceOpen, // info, under the real-device target
    Listener,   // debug, under the SpeechMike target
};

// The HID trace, switched by MURMALINE_HID_TRACE at every use. Lines go to
// "murmaline-hid.log" in the log folder (0600; nowhere without a log folder)
// and to the log, with control characters escaped so that device strings
// cannot forge lines.
class HidTrace {
public:
    HidTrace(common::Env const& env, std::optional<std::filesystem::path> log_dir)
        : m_env(env)
        , m_log_dir(std::move(log_dir))
    {
    }

    bool enabled() const;
    // Writes the line when tracing is on.
    void write(TraceWriter writer, std::string_view line) const;
    // Appends to the file only (the caller logs the line its own way).
    void append(std::string_view line) const;

private:
    common::Env const& m_env;
    std::optional<std::filesystem::path> m_log_dir;
};

}
