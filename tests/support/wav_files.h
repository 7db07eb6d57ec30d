#pragma once

#include <cstdint>
#include <filesystem>

namespace murmaline::testing {

// Writes a 16-bit PCM WAV file of silence lasting `seconds`. The samples
// are a hole in a sparse file, so even an hour costs no disk space.
void write_silent_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, double seconds);

}
