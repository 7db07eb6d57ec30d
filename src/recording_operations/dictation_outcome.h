#pragma once

// What a dictation's answer gives the history and cloud sync, and the
// writing of both.

#include "common/json.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "recording_operations/recording_events.h"
#include "recording_operations/stopped_recording.h"

#include <expected>
#include <optional>
#include <string>

namespace murmaline::recording_operations {

struct DictationOutcome {
    std::optional<uint64_t> profile_id;
    double latency_seconds = 0;
    // The failure the service reported.
    std::optional<std::string> failure;
    // The row's error: the service's failure or the paste error.
    std::optional<std::string> error_text;
    std::optional<ErrorSource> error;
    std::optional<std::string> primary_text;
    std::optional<std::string> secondary_text;
    std::optional<std::string> expected_text;
    std::optional<std::string> model;
    std::optional<std::string> username;
    std::optional<std::string> sync_id;
    Json sync_content = Json::object();
    Json sync_metadata = Json::object();
    uint32_t sync_retention_days = 7;
};

DictationOutcome read_dictation_answer(lib::AppHandle const& app, Json const& answer, StoppedRecording const& stopped,
    std::optional<uint64_t> profile_id, double latency_seconds);

// Inserts the history row when the recording is eligible (then
// `history_updated` with `source`), pushes it to cloud sync when it has a
// sync id, and applies retention. Answers whether a row was written; the
// error only when the service client cannot be read.
std::expected<bool, std::string> store_dictation(lib::AppHandle& app, lib::AppState& state, StoppedRecording const& stopped,
    DictationOutcome const& outcome, std::optional<std::string> const& text, std::string_view source);

}
