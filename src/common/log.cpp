/*
 * Sends the records of a fixed set of named loggers through one shared distributing sink to
 * standard output and, once `initialize` is given a folder, to a rotating file. The registry
 * behind it is built on first use, so logging works before `initialize`, at info level and without
 * a file. Calling `initialize` again swaps the file and the level but keeps the logger objects.
 * The registry's mutex guards the level and the file sink; the distributing sink has its own lock
 * for its list of outputs.
 */
#include "common/log.h"

#include "common/text.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>

namespace murmaline::logging {

namespace {

// Indexed by the numeric value of a `Target`, so the order here must follow that enum.
constexpr std::array target_names = {
    "app_lib",
    "app_lib::commands",
    "app_lib::backend",
    "app_lib::audio",
    "app_lib::history",
    "app_lib::speechmike",
    "app_lib::speechmike::real_device",
    "app_lib::macos_hotkeys",
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::sinks::sink> file_sink;
    std::shared_ptr<spdlog::sinks::sink> stdout_sink;
    std::array<std::shared_ptr<spdlog::logger>, target_names.size()> loggers;
    Level level = Level::Info;

    Registry()
    {
        stdout_sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        outputs->add_sink(stdout_sink);
        for (size_t i = 0; i < target_names.size(); ++i) {
            loggers[i] = std::make_shared<spdlog::logger>(target_names[i], outputs);
            loggers[i]->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
            loggers[i]->set_level(spdlog::level::info);
            // Trace is the lowest level, so each record that passes the logger's level is flushed
            // at once instead of waiting in a buffer.
            loggers[i]->flush_on(spdlog::level::trace);
        }
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Trace:
        return spdlog::level::trace;
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Info:
        return spdlog::level::info;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Error:
        return spdlog::level::err;
    case Level::Off:
        return spdlog::level::off;
    }
    return spdlog::level::info;
}

// The log holds what the user dictated and where their files are, so the
// file and its rotated copies are the user's alone (0600). The file is
// created with that mode before the sink opens it, and a file that an older
// version left readable by others is narrowed when it is opened. A rotated
// copy is the renamed file and keeps its mode.
spdlog::file_event_handlers private_file_handlers()
{
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](spdlog::filename_t const& name) {
        // Without O_TRUNC an existing log keeps its contents. The mode counts only when this call
        // creates the file, which is why `after_open` sets it again.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
    };
    handlers.after_open = [](spdlog::filename_t const&, std::FILE* file) {
        if (file)
            ::fchmod(::fileno(file), 0600);
    };
    return handlers;
}

// Rotated copies written before files were kept private.
void narrow_rotated_files(std::filesystem::path const& log_directory)
{
    // Starts at 1 because index 0 names the live log, which the file handlers take care of.
    for (size_t index = 1; index <= max_rotated_log_files; ++index) {
        auto rotated = spdlog::sinks::rotating_file_sink_mt::calc_filename((log_directory / log_file_name).string(), index);
        struct stat info {};
        // `lstat` does not follow links, so a symbolic link is passed over. The mask picks the
        // group and other bits: 0644 leaves 0044 and is narrowed, 0600 leaves 0 and is left alone.
        if (::lstat(rotated.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0)
            ::chmod(rotated.c_str(), 0600);
    }
}

}

std::string_view target_name(Target target)
{
    return target_names[static_cast<size_t>(target)];
}

// Absent or unrecognised text falls back to Info, so a mistyped level never silences the log.
Level level_from_text(std::optional<std::string> const& value)
{
    if (!value)
        return Level::Info;
    std::string normalized = common::ascii_lower(common::trim_view(*value));
    if (normalized == "trace")
        return Level::Trace;
    if (normalized == "debug")
        return Level::Debug;
    if (normalized == "warn" || normalized == "warning")
        return Level::Warn;
    if (normalized == "error")
        return Level::Error;
    if (normalized == "off")
        return Level::Off;
    return Level::Info;
}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    case Level::Off:
        return "OFF";
    }
    return "INFO";
}

void initialize(Level level, std::optional<std::filesystem::path> const& log_directory)
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    state.level = level;
    // The previous file sink goes first; otherwise a second call would leave records flowing to
    // both the old and the new file.
    if (state.file_sink) {
        state.outputs->remove_sink(state.file_sink);
        state.file_sink.reset();
    }
    if (log_directory) {
        try {
            narrow_rotated_files(*log_directory);
            // The false turns off rotation on opening, so a new run appends to the existing log
            // until the size limit is reached.
            state.file_sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((*log_directory / log_file_name).string(), max_log_file_bytes,
                max_rotated_log_files, false, private_file_handlers());
            state.outputs->add_sink(state.file_sink);
        } catch (std::exception const&) {
            // A log folder that cannot be written leaves standard output only.
            state.file_sink.reset();
        }
    }
    // Records below the level are dropped in the logger, before they reach any output.
    for (auto& logger : state.loggers)
        logger->set_level(to_spdlog(level));
}

Level current_level()
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    return state.level;
}

// Takes no lock: the array is filled once in the registry's constructor and its pointers are not
// replaced afterwards, so the reference stays good across `initialize`.
spdlog::logger& logger(Target target)
{
    return *registry().loggers[static_cast<size_t>(target)];
}

// A sink added here survives later calls of `initialize`, which removes only the file sink it made
// itself.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink)
{
    registry().outputs->add_sink(std::move(sink));
}

void remove_sink(std::shared_ptr<spdlog::sinks::sink> const& sink)
{
    registry().outputs->remove_sink(sink);
}

// The wrapper keeps a missing value apart from a present one whose text happens to be None.
std::string optional_text(std::optional<std::string> const& value)
{
    if (!value)
        return "None";
    return "Some(" + common::json_quote(*value) + ")";
}

}
