#pragma once

// The development audio source: in development identity a WAV file named by
// MURMALINE_DEV_AUDIO_WAV stands in for the microphone, played in real time
// in 10 ms chunks (then silence) until the capture stops.

#include "audio/capture_sink.h"
#include "audio/channel.h"
#include "common/env.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace murmaline::audio {

struct DevelopmentSource {
    std::string path;
    // MURMALINE_DEV_AUDIO_DEVICE_NAME, or "Dev WAV file".
    std::string name;
};

// The source to play, or nothing outside development identity or without a
// path.
std::optional<DevelopmentSource> development_source(bool dev_mode, common::Env const& env);

// Feeds `mono` to the sink chunk by chunk, paced by the real clock, then
// zeros, until `stop` gets a signal or is closed.
void play_development_source(std::span<float const> mono, uint32_t sample_rate, CaptureSink& sink, Channel<Signal>::Receiver& stop);

}
