#pragma once

// Steps shared by the two stop flows.

#include "audio/audio_capture_result.h"
#include "common/json.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "settings/settings_records.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::recording_operations {

// "mp3" or "ogg".
std::string_view capture_extension(audio::AudioCaptureResult const& capture);

// Writes the history copy "recording-<unix ms>.<ext>" into the recordings
// folder (0700, file 0600); nothing with the history kill switch on.
std::expected<std::optional<std::string>, std::string> save_history_audio(lib::AppHandle const& app, std::span<uint8_t const> audio,
    std::string_view extension, std::chrono::system_clock::time_point time);

// With MURMALINE_SAVE_AUDIO on: "murmaline-last.<ext>" in the recordings
// folder (skipped without one).
void save_debug_copy(lib::AppHandle const& app, audio::AudioCaptureResult const& capture);

struct CaptureTimes {
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point stop;
};
CaptureTimes capture_times(lib::AppHandle const& app, double duration_secs);

// Logs "Audio captured: ..." for a stopped capture.
void log_audio_captured(audio::AudioCaptureResult const& capture);

// Switches the SpeechMike LED; answers the error text.
std::expected<void, std::string> set_record_led(lib::AppState& state, bool on);

// DELETEs the workflow's context session at the service and empties the slot.
void end_context_session(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id);

// Freezes the context session before an upload; a failure is only logged.
void freeze_context_before_upload(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id);

}
