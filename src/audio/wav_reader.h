#pragma once

// A reader of RIFF/WAVE files holding 16-bit integer PCM, for the development
// audio source. Other encodings are refused.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::audio {

struct WavAudio {
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    // Interleaved frames.
    std::vector<int16_t> samples;

    // Every frame as one mono sample: the sum of its channel samples divided
    // by (channels × 32767).
    std::vector<float> mono() const;
};

std::expected<WavAudio, std::string> parse_wav(std::string_view bytes);
std::expected<WavAudio, std::string> read_wav_file(std::filesystem::path const& path);

}
