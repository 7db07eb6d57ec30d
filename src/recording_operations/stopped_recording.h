#pragma once

// The first half of both stop flows: take the session, stop the capture,
// release the operation lock, and decide what the recording is worth.

#include "audio/audio_capture_result.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "settings/settings_records.h"
#include "recording_operations/dictation_steps.h"
#include "recording_operations/recording_state.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::recording_operations {

enum class StopKind { Voice, Workflow };

struct StoppedRecording {
    RecordingSession session;
    audio::AudioCaptureResult capture;
    std::string workflow_id;
    std::string file_name;
    CaptureTimes times;
    settings::HistorySettings history;
    double min_seconds = 0.5;
    // Long enough for a history row (and history on).
    bool eligible = false;
    std::optional<std::string> audio_path;

    bool below_minimum() const { return capture.duration_secs < min_seconds; }
};

std::expected<StoppedRecording, std::string> stop_and_prepare(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state,
    std::optional<std::string> const& expected_workflow_id, StopKind kind);

// The skip line of a recording below the minimum length.
void log_skipped_transcription(StoppedRecording const& stopped);

// Freezes the context session, then uploads the recording with a clone of
// the service client. `latency_seconds` is the upload's duration either way;
// the error is the service error's text.
std::expected<Json, std::string> freeze_and_upload(lib::AppHandle& app, lib::AppState& state, StoppedRecording const& stopped,
    std::optional<uint64_t> profile_id, double& latency_seconds);

// An upload that failed: the failed history row when the recording is long
// enough, `recording_error`, the error state and the end of the context
// session. Answers the error text.
std::unexpected<std::string> fail_upload(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, StoppedRecording const& stopped,
    std::optional<uint64_t> profile_id, double latency_seconds, std::string const& error);

}
