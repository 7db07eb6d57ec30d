#pragma once

// The upload of a picked audio file to the service's transcription
// endpoint. The file is streamed from disk while the request is sent.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"
#include "services/file_transcription_answer.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::services {

inline constexpr std::chrono::seconds file_transcription_timeout { 300 };

// POST {base}/transcriptions, a form of "file" (the upload name, the content
// type of the path's extension), "profile_id" when given and
// "duration_seconds" when finite and above 0; x-workflow-id; 300 s. An
// answer outside 2xx also logs "Backend transcribe_file failed status={}
// body_len={}". Only an existing regular file is sent, and the file sent is
// the one checked; one that cannot be opened is a "request_error" (the
// system's text, or "not a regular file") before anything is sent.
std::expected<Json, backend::BackendError> upload_transcription_file(backend::BackendClient const& client, FileTranscriptionRequest const& request,
    std::string const& workflow_id, std::optional<double> duration_seconds);

}
