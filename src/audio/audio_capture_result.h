#pragma once

#include "audio/audio_format.h"
#include "audio/level_meter.h"
#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::audio {

// A stopped capture: the encoded recording and what it is.
struct AudioCaptureResult {
    std::vector<uint8_t> audio;
    // From the start of the capture until the encoder finished.
    double duration_secs = 0.0;
    // The target rate and channel count (not the device's).
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    // Samples per channel handed to the encoder at the target rate, before
    // any padding.
    uint64_t sample_count = 0;
    AudioFormat format = AudioFormat::OggOpus;
    std::optional<AudioLevelSummary> level;
    std::optional<std::string> device_name;
};

// Fields in order; `audio` as an array of byte values, `format` "ogg" or
// "mp3", absent values null.
OrderedJson to_json(AudioCaptureResult const& result);

}
