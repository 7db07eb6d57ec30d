#pragma once

// Logging of the whole program: one logger per target (the module that
// writes), sharing two outputs, a rotating file of at most 40000 bytes in the
// log folder and standard output. The level comes from MURMALINE_LOG_LEVEL.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::logging {

enum class Target {
    App,
    Commands,
    Backend,
    Audio,
    History,
    SpeechMike,
    SpeechMikeRealDevice,
    MacosHotkeys,
};

std::string_view target_name(Target target);

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// Unset gives info; otherwise trimmed and lower-cased: "trace", "debug",
// "warn"/"warning", "error", "off"; anything else info.
Level level_from_text(std::optional<std::string> const& value);
// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "OFF".
std::string_view level_name(Level level);

constexpr size_t max_log_file_bytes = 40000;
constexpr char const* log_file_name = "murmaline.log";
// Copies kept beside the file when it rotates ("murmaline.1.log").
constexpr size_t max_rotated_log_files = 1;

// Sets the level and the outputs. Without a file only standard output is
// written. Safe to call again (tests); later calls replace the outputs.
void initialize(Level level, std::optional<std::filesystem::path> const& log_directory);
Level current_level();

spdlog::logger& logger(Target target);
// Adds an extra output to every logger (tests read what was logged).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(std::shared_ptr<spdlog::sinks::sink> const& sink);

template<typename... Args>
void trace(Target target, fmt::format_string<Args...> format, Args&&... args)
{
    logger(target).trace(fmt::format(format, std::forward<Args>(args)...));
}
template<typename... Args>
void debug(Target target, fmt::format_string<Args...> format, Args&&... args)
{
    logger(target).debug(fmt::format(format, std::forward<Args>(args)...));
}
template<typename... Args>
void info(Target target, fmt::format_string<Args...> format, Args&&... args)
{
    logger(target).info(fmt::format(format, std::forward<Args>(args)...));
}
template<typename... Args>
void warn(Target target, fmt::format_string<Args...> format, Args&&... args)
{
    logger(target).warn(fmt::format(format, std::forward<Args>(args)...));
}
template<typename... Args>
void error(Target target, fmt::format_string<Args...> format, Args&&... args)
{
    logger(target).error(fmt::format(format, std::forward<Args>(args)...));
}

// An optional text as logs write it: Some("text") with JSON escaping, or None.
std::string optional_text(std::optional<std::string> const& value);

}
