#pragma once

// Transcribing an audio file the user picked instead of a live recording:
// the duration check, the upload (or the mock answer), the history row and
// the cloud sync push. Nothing is pasted and the recording state, its lock,
// the capture and the clipboard are never touched, so this runs beside
// dictations. Runs on a task; no lock is held while the request runs.

#include "common/json.h"
#include "services/file_transcription_answer.h"

#include <expected>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

// The service's answer (the mock answer in mock-service mode), or an error
// text: "Audio duration exceeds 20 minutes" (nothing sent or stored) or the
// service error's text (a failed row stored when history is on).
std::expected<Json, std::string> transcribe_file(lib::AppHandle const& app, lib::AppState& state, FileTranscriptionRequest const& request);

}
