#pragma once

// The recording state as the windows see it, and recording failures.

#include "common/json.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "recording_operations/recording_state.h"

#include <expected>
#include <optional>
#include <string>

namespace murmaline::recording_operations {

// {"state": ..., "timestamp_ms": ...} in this order.
OrderedJson recording_event(RecordingState state, int64_t timestamp_ms);

// Stores the state, then emits `recording_state` to every window, then the
// badge, then main.
std::expected<void, std::string> update_recording_state(lib::AppHandle& app, lib::AppState& state, RecordingState new_state);

enum class ErrorSource { Configuration, Capture, Audio, Dictation, Insertion };
std::string_view error_source_name(ErrorSource source);

struct RecordingFailure {
    ErrorSource source;
    std::string message;
    std::optional<std::string> workflow_id;
    bool audio_saved = false;
    bool history_recorded = false;
};

// Emits `recording_error` (sorted keys) to every window, then badge, then main.
void emit_recording_error(lib::AppHandle& app, RecordingFailure const& failure);

}
