#pragma once

// The playing time of an audio file on disk, read without decoding it: a WAV
// file from its header, any other container through the media prober
// (media_probe.h).

#include "audio/audio_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace murmaline::audio {

// Seconds, or a `Metadata` error. Only an existing regular file is opened.
std::expected<double, AudioError> audio_duration_seconds(std::filesystem::path const& path);

// The duration the RIFF/WAVE header of the open file gives: sample frames of
// the data chunk divided by the sample rate. Nothing for a file that is not
// such a file or whose rate, channel count or sample width is 0. A data
// chunk that claims more bytes than the file holds counts what is there.
std::optional<double> wav_header_duration(int fd, uint64_t file_size);

}
