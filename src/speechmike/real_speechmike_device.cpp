/*
 * Reads input reports from one HID handle and writes LED reports to it under one mutex; a failure
 * of either clears m_connected, and nothing here sets it again.
 */
#include "speechmike/real_speechmike_device.h"

#include "common/log.h"
#include "speechmike/speechmike_reports.h"

namespace murmaline::speechmike {

namespace {

constexpr size_t max_report_length = 64;
// read_report() holds the mutex during this wait, so an LED write may have to wait as long.
constexpr std::chrono::milliseconds read_timeout { 10 };

}

std::optional<Report> RealSpeechMikeDevice::read_report()
{
    std::lock_guard lock(m_mutex);
    auto bytes = m_handle->read(max_report_length, read_timeout);
    if (!bytes) {
        logging::debug(logging::Target::SpeechMikeRealDevice, "SpeechMike read error: {}", bytes.error());
        m_connected.store(false);
        return std::nullopt;
    }
    // No bytes and no error means that no report was waiting; the device stays connected.
    if (bytes->empty())
        return std::nullopt;
    return std::move(*bytes);
}

std::expected<void, SpeechMikeError> RealSpeechMikeDevice::set_led(bool on)
{
    std::lock_guard lock(m_mutex);
    auto report = led_report(on);
    auto written = m_handle->write(report);
    if (!written) {
        m_connected.store(false);
        return std::unexpected(SpeechMikeError::led_failed(written.error()));
    }
    return {};
}

}
