#pragma once

// The playing time of an audio file on disk, read without decoding it: a WAV
// file from its header, any other container through libavformat (detected
// by content, the extension as a hint).

#include "audio/audio_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <istream>
#include <optional>

namespace murmaline::audio {

// Seconds, or a `Metadata` error. Only an existing regular file is opened.
std::expected<double, AudioError> audio_duration_seconds(std::filesystem::path const& path);

// The duration a RIFF/WAVE header gives: sample frames of the data chunk
// divided by the sample rate. Nothing for a stream that is not such a file
// or whose rate, channel count or sample width is 0. A data chunk that
// claims more bytes than `stream_size` leaves is cut to what is there.
std::optional<double> wav_header_duration(std::istream& stream, uint64_t stream_size);

}
