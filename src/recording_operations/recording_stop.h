#pragma once

// The two stops of a recording and the end of a dictation. Both release the
// recording-operation lock as soon as the capture has stopped, so that a new
// recording can start while this one is transcribed, and take it again only
// to publish the end state.

#include "common/json.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "recording_operations/recording_state.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::recording_operations {

// Answers the service's answer, the skipped result of a recording below the
// minimum length, or an error text.
std::expected<OrderedJson, std::string> stop_voice_transcription_flow(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state,
    std::optional<std::string> const& expected_workflow_id);

// Answers the `RecordingStopResult` or an error text.
std::expected<OrderedJson, std::string> stop_recording_workflow_flow(lib::AppHandle& app, std::optional<uint64_t> profile_id,
    std::shared_ptr<lib::AppState> const& state, std::optional<std::string> const& expected_workflow_id);

// Stops whichever recording is active, through the flow of its mode.
std::expected<OrderedJson, std::string> stop_active_recording(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state);

// The stop task of the maximum-duration timer: nothing when the recording
// of `workflow_id` is no longer the active one.
void stop_after_max_duration(lib::AppHandle& app, std::string const& workflow_id);

// Publishes the end state under the operation lock, unless a newer recording
// has started meanwhile (its state is kept).
std::expected<void, std::string> finish_dictation(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, RecordingState final_state);

}
