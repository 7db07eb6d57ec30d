#pragma once

#include "speechmike/speechmike_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace murmaline::speechmike {

using Report = std::vector<uint8_t>;

// One SpeechMike: the real HID device or the mock of mock-hardware mode.
// Thread-safe: the listener reads while flows and commands drive the LED.
class SpeechMikeDevice {
public:
    virtual ~SpeechMikeDevice() = default;
    // The next input report, or nothing when none is waiting (or the read
    // failed; the device then reports itself disconnected).
    virtual std::optional<Report> read_report() = 0;
    virtual std::expected<void, SpeechMikeError> set_led(bool on) = 0;
    virtual bool is_connected() const = 0;
};

}
