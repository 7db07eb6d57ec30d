#pragma once

#include "speechmike/hid_port.h"
#include "speechmike/speechmike_device.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace murmaline::speechmike {

// The opened HID interface of a SpeechMike. A failed read or write marks it
// disconnected for good; the listener then drops it and opens it anew.
class RealSpeechMikeDevice final : public SpeechMikeDevice {
public:
    explicit RealSpeechMikeDevice(std::unique_ptr<HidHandle> handle)
        : m_handle(std::move(handle))
    {
    }

    std::optional<Report> read_report() override;
    std::expected<void, SpeechMikeError> set_led(bool on) override;
    bool is_connected() const override { return m_connected.load(); }

private:
    std::mutex m_mutex; // serialises reads and LED writes on the handle
    std::unique_ptr<HidHandle> m_handle;
    std::atomic<bool> m_connected { true };
};

}
