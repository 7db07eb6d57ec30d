#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace murmaline::testing {

// Writes a 16-bit PCM WAV file of silence lasting `seconds`. The samples
// are a hole in a sparse file, so even an hour costs no disk space.
void write_silent_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, double seconds);

// Writes the samples (interleaved) as a 16-bit PCM WAV file.
void write_pcm16_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, std::span<int16_t const> samples);

}
