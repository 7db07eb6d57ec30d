#pragma once

// Starting the threads of one capture: level thread, capture thread, and,
// once the capture thread has replied with what the source delivers, the
// encoder thread. Every failure leaves no thread and no stream behind.

#include "audio/audio_capture.h"
#include "audio/audio_error.h"
#include "audio/capture_thread.h"
#include "audio/level_forwarding.h"
#include "common/clock.h"
#include "platform/audio_host.h"

#include <chrono>
#include <expected>
#include <memory>

namespace murmaline::audio {

struct CaptureLaunch {
    // What the caller asked of the source.
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    // The target side of the capture (rate, channels, format).
    CaptureFormat format;
    CaptureSourceSettings source;
    // How long the capture thread may take to open its source.
    std::chrono::milliseconds reply_timeout { 10'000 };
};

struct CaptureLaunchServices {
    std::shared_ptr<platform::AudioHost> host;
    // Outlives the capture: paces and stamps levels, times the recording.
    common::Clock const& clock;
    LevelCallback on_level;
};

std::expected<std::shared_ptr<AudioCapture>, AudioError> launch_capture(CaptureLaunch const& launch, CaptureLaunchServices const& services);

}
