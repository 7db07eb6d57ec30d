#pragma once

#include <string>

namespace murmaline::speechmike {

// The failures of a SpeechMike device, with the texts the commands answer.
struct SpeechMikeError {
    enum class Kind {
        DeviceUnavailable,
        ReadFailed,
        LedFailed,
    };

    Kind kind = Kind::DeviceUnavailable;
    std::string detail; // the HID layer's text for ReadFailed and LedFailed

    static SpeechMikeError device_unavailable() { return { Kind::DeviceUnavailable, {} }; }
    static SpeechMikeError read_failed(std::string detail) { return { Kind::ReadFailed, std::move(detail) }; }
    static SpeechMikeError led_failed(std::string detail) { return { Kind::LedFailed, std::move(detail) }; }

    // "device unavailable", "device read failed: {}", "led update failed: {}".
    std::string to_string() const;

    bool operator==(SpeechMikeError const&) const = default;
};

}
