/*
 * Hands out queued reports in the order they were pushed, under a mutex so that one thread can
 * push while another reads.
 */
#include "speechmike/mock_speechmike_device.h"

namespace murmaline::speechmike {

std::optional<Report> MockSpeechMikeDevice::read_report()
{
    std::lock_guard lock(m_mutex);
    if (m_reports.empty())
        return std::nullopt;
    // Moved out first, because pop_front() destroys the element.
    Report report = std::move(m_reports.front());
    m_reports.pop_front();
    return report;
}

std::expected<void, SpeechMikeError> MockSpeechMikeDevice::set_led(bool on)
{
    m_led_on.store(on);
    return {};
}

void MockSpeechMikeDevice::push_report(Report report)
{
    std::lock_guard lock(m_mutex);
    m_reports.push_back(std::move(report));
}

}
