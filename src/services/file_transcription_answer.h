#pragma once

// The pure parts of transcribing a picked audio file: the names the file
// goes by, the mock answer, the shape of the service's answer as logged,
// and what the answer gives the history.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::services {

struct FileTranscriptionRequest {
    std::string file_path;
    // The name the front end wants the upload to carry.
    std::optional<std::string> filename;
    std::optional<uint64_t> profile_id;
};

// Files longer than this are refused before anything is sent.
inline constexpr double max_file_transcription_seconds = 1200;
inline constexpr char const* file_too_long_error = "Audio duration exceeds 20 minutes";

// The last component of the path when it is valid UTF-8, else "unknown".
std::string file_display_name(std::string const& file_path);

// The multipart file name: the `filename` argument as given (blank too),
// else the path's last component (when valid UTF-8), else "audio.bin".
std::string upload_file_name(FileTranscriptionRequest const& request);

// The file name sync metadata names: the `filename` argument unless it is
// blank, else the display name.
std::string sync_file_name(FileTranscriptionRequest const& request);

// {"file_path", "filename" (or null), "mock": true, "profile_id" (or null),
// "text": "Mock transcription result"}.
Json mock_file_transcription_answer(FileTranscriptionRequest const& request);

// "Backend transcribe_file response …": null, bool=, number=, string_len=,
// array_len= or keys=[…] text_len=.
std::string describe_file_transcription_answer(Json const& answer);

struct FileTranscriptionResult {
    std::optional<std::string> failure;
    std::optional<std::string> text;
    std::optional<std::string> primary_text;
    std::optional<std::string> secondary_text;
    std::optional<std::string> expected_text;
    std::optional<std::string> model;
    // `duration_seconds`, else `duration`, when it is a number above 0 and at
    // most a year.
    std::optional<double> duration_seconds;
};

FileTranscriptionResult read_file_transcription_answer(Json const& answer);

}
