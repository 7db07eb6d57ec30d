#pragma once

// The two starts of a recording: a voice dictation (the text is pasted into
// the window that was in front) and the recording workflow (the service's
// answer goes back to the front end). Both are serialised by the
// recording-operation lock, which a start only tries.

#include "common/json.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::recording_operations {

std::expected<void, std::string> start_voice_transcription_flow(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, std::optional<uint64_t> profile_id);

// Answers {"recording_id": null}.
std::expected<OrderedJson, std::string> start_recording_workflow_flow(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state);

// After `seconds`, stops the recording of `workflow_id` if it is still the
// active one. Nothing is started without a workflow id or for 0 seconds.
void spawn_max_duration_timer(lib::AppHandle& app, std::optional<std::string> const& workflow_id, uint64_t seconds);

// The capture format of every recording.
inline constexpr uint32_t recording_sample_rate = 16000;
inline constexpr uint16_t recording_channels = 1;

}
