#pragma once

#include "speechmike/speechmike_device.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace murmaline::speechmike {

// The device of mock-hardware mode: reports are queued by the
// `mock_speechmike_press` command and read by the listener like real ones.
class MockSpeechMikeDevice final : public SpeechMikeDevice {
public:
    std::optional<Report> read_report() override;
    std::expected<void, SpeechMikeError> set_led(bool on) override;
    bool is_connected() const override { return true; }

    void push_report(Report report);
    bool led_on() const { return m_led_on.load(); }

private:
    std::mutex m_mutex;
    std::deque<Report> m_reports;
    std::atomic<bool> m_led_on { false };
};

}
