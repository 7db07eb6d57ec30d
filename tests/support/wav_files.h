#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace murmaline::testing {

// Writes a 16-bit PCM WAV file of silence lasting `seconds`. The samples
// are a hole in a sparse file, so even an hour costs no disk space.
void write_silent_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, double seconds);

// Writes an MP3 file of a quiet constant signal, 16 kHz mono, lasting
// `seconds`: a container that only the media prober can measure.
void write_quiet_mp3(std::filesystem::path const& path, double seconds);

// Writes the samples (interleaved) as a 16-bit PCM WAV file.
void write_pcm16_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, std::span<int16_t const> samples);

}
