#include "support/log_capture.h"

#include "common/log.h"

#include <spdlog/sinks/ringbuffer_sink.h>

namespace murmaline::testing {

namespace {

constexpr size_t kept_lines = 1000;

}

LogCapture::LogCapture()
{
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kept_lines);
    sink->set_pattern("%l %n: %v");
    m_sink = sink;
    logging::add_sink(m_sink);
}

LogCapture::~LogCapture()
{
    logging::remove_sink(m_sink);
}

std::vector<std::string> LogCapture::lines() const
{
    return static_cast<spdlog::sinks::ringbuffer_sink_mt&>(*m_sink).last_formatted();
}

bool LogCapture::contains(std::string_view text) const
{
    for (auto const& line : lines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

}
