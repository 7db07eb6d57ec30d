#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

namespace murmaline::testing {

namespace {

logging::Level level_of(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return logging::Level::Trace;
    case spdlog::level::debug:
        return logging::Level::Debug;
    case spdlog::level::info:
        return logging::Level::Info;
    case spdlog::level::warn:
        return logging::Level::Warn;
    case spdlog::level::err:
    case spdlog::level::critical:
        return logging::Level::Error;
    default:
        return logging::Level::Off;
    }
}

}

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit Sink(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

protected:
    void sink_it_(spdlog::details::log_msg const& message) override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->lines.push_back({ std::string(message.logger_name.begin(), message.logger_name.end()), level_of(message.level),
                std::string(message.payload.begin(), message.payload.end()) });
        }
        m_state->added.notify_all();
    }
    void flush_() override { }

private:
    std::shared_ptr<State> m_state;
};

LogCapture::LogCapture()
    : m_state(std::make_shared<State>())
    , m_sink(std::make_shared<Sink>(m_state))
{
    logging::add_sink(m_sink);
}

LogCapture::~LogCapture()
{
    logging::remove_sink(m_sink);
}

std::vector<CapturedLine> LogCapture::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

std::vector<CapturedLine> LogCapture::matching(std::string const& text) const
{
    std::vector<CapturedLine> result;
    for (auto const& line : lines())
        if (line.message.find(text) != std::string::npos)
            result.push_back(line);
    return result;
}

bool LogCapture::wait_for(std::string const& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->added.wait_for(lock, timeout, [&] {
        for (auto const& line : m_state->lines)
            if (line.message.find(text) != std::string::npos)
                return true;
        return false;
    });
}

}
