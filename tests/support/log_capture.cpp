/*
 * Captures log lines in memory through a spdlog sink of its own, so that tests can search them or
 * wait for them. The constructor raises the level and adds the sink, and the destructor undoes
 * both. Loggers write into the sink from whatever thread logs, and the queries work on a snapshot
 * copied under its lock, except wait_for, which searches inside the sink while waiting.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <condition_variable>
#include <mutex>

namespace murmaline::testing {

// The base class holds its own mutex around sink_it_. The lines have a second one, because
// captured and wait_for are called directly and do not pass through the base class.
class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedLine> captured() const
    {
        std::lock_guard lock(m_lines_mutex);
        return m_lines;
    }

    bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_lines_mutex);
        // The condition is tested before the first wait, so a line captured earlier returns true
        // at once. Each wake-up searches all lines again, and on timeout the result is that of a
        // last search.
        return m_added.wait_for(lock, timeout, [&] {
            for (auto const& line : m_lines)
                if (line.message.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }

protected:
    void sink_it_(spdlog::details::log_msg const& message) override
    {
        {
            std::lock_guard lock(m_lines_mutex);
            // The message holds views that are valid just for this call, so name and payload are
            // copied into strings.
            m_lines.push_back({ std::string(message.logger_name.begin(), message.logger_name.end()), message.level,
                std::string(message.payload.begin(), message.payload.end()) });
        }
        // Notified after the lock is released, so that a woken waiter can take it right away.
        m_added.notify_all();
    }
    void flush_() override { }

private:
    mutable std::mutex m_lines_mutex;
    mutable std::condition_variable m_added;
    std::vector<CapturedLine> m_lines;
};

LogCapture::LogCapture()
    : m_sink(std::make_shared<Sink>())
    , m_previous_level(logging::current_level())
{
    logging::initialize(logging::Level::Trace, std::nullopt);
    logging::add_sink(m_sink);
}

LogCapture::~LogCapture()
{
    logging::remove_sink(m_sink);
    logging::initialize(m_previous_level, std::nullopt);
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    for (auto const& line : m_sink->captured()) {
        auto level = spdlog::level::to_string_view(line.level);
        result.push_back(std::string(level.data(), level.size()) + " " + line.target + ": " + line.message);
    }
    return result;
}

// Searches the formatted line, so level and target match as well. For "warning app_lib: slow", the
// text "app_lib" is found here, while containing and wait_for look at "slow" alone.
bool LogCapture::contains(std::string_view text) const
{
    for (auto const& line : lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<CapturedLine> LogCapture::containing(std::string_view text) const
{
    std::vector<CapturedLine> result;
    for (auto const& line : m_sink->captured())
        if (line.message.find(text) != std::string::npos)
            result.push_back(line);
    return result;
}

bool LogCapture::wait_for(std::string_view text, std::chrono::milliseconds timeout) const
{
    return m_sink->wait_for(text, timeout);
}

size_t LogCapture::count(std::string_view message) const
{
    size_t found = 0;
    for (auto const& line : m_sink->captured())
        found += line.message == message ? 1 : 0;
    return found;
}

size_t LogCapture::count_prefix(std::string_view prefix) const
{
    size_t found = 0;
    for (auto const& line : m_sink->captured())
        found += std::string_view(line.message).starts_with(prefix) ? 1 : 0;
    return found;
}

bool LogCapture::contains(logging::Level level, std::string_view target, std::string_view message) const
{
    // Translates by position: the level's numeric value is the index, so the order here must
    // follow logging::Level.
    static constexpr spdlog::level::level_enum levels[] = { spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
        spdlog::level::warn, spdlog::level::err, spdlog::level::off };
    for (auto const& line : m_sink->captured())
        if (line.level == levels[static_cast<int>(level)] && line.target == target && line.message == message)
            return true;
    return false;
}

}
