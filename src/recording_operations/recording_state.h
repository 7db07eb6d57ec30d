/*
 * Declares the states shown to the windows and the session record, which a start fills and a stop
 * takes away.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::recording_operations {

enum class RecordingState { Idle, Recording, Processing, Error };

// "idle", "recording", "processing", "error".
std::string_view recording_state_name(RecordingState state);
std::optional<RecordingState> parse_recording_state(std::string_view text);

enum class RecordingMode { Voice, Dual };

// The active recording.
struct RecordingSession {
    // Empty in a session of the recording workflow.
    std::optional<uint64_t> profile_id;
    RecordingMode mode = RecordingMode::Voice;
    std::optional<std::string> recording_id;
    // Both starts set it; a stop can compare it to end only the recording it means.
    std::optional<std::string> workflow_id;
    std::optional<std::string> target_app;
};

}
