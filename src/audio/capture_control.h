#pragma once

// Starting and stopping the one capture of the program. At most one capture
// exists; it lives in the active-capture slot of `AppState`. The recording
// flows and the capture commands both come through here.
//
// Threads: any thread but the audio system's; `start` blocks its caller until
// the source is open (at most the reply time-out, plus the permission wait).

#include "audio/audio_capture_result.h"
#include "platform/audio_host.h"
#include "platform/permission_probe.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::audio {

inline constexpr uint32_t max_capture_rate = 384000;
inline constexpr uint16_t max_capture_channels = 32;

// A capture request from outside (the capture command): rate 1..384000,
// channels 1..32; the error says which is wrong.
std::expected<void, std::string> check_capture_request(uint64_t sample_rate, uint64_t channels);

struct CaptureTimeouts {
    // The capture thread must report its source within this.
    std::chrono::milliseconds reply { 10'000 };
    // An unanswered microphone request is given up after this.
    std::chrono::milliseconds permission { 60'000 };
};

// Starts a capture at the given rate and channel count, unless one runs
// (then nothing happens). Reads the chosen device and the recording format
// from the settings store, asks for the microphone permission (refused: the
// privacy pane, a `recording_error` event and an error), opens the source
// and starts the encoder. In mock-hardware mode no device is opened and the
// capture records nothing. The error is the text callers show.
std::expected<void, std::string> start_audio_capture_with_permission(lib::AppHandle const& app, lib::AppState& state,
    uint32_t sample_rate, uint16_t channels, CaptureTimeouts const& timeouts = {});

// Stops the active capture and answers its recording; "no active capture"
// when none runs, else the encoder's error text.
std::expected<AudioCaptureResult, std::string> stop_audio_capture(lib::AppState& state);

// The audio system and permission probe of a state: the ones setup placed
// there, else the system's.
std::shared_ptr<platform::AudioHost> audio_host_of(lib::AppState const& state);
std::shared_ptr<platform::PermissionProbe> permission_probe_of(lib::AppState const& state);

}
