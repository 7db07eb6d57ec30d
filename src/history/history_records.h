#pragma once

// Writing rows: the insert of a transcription (with its recording) and the
// update of a row's sync status.

#include "history/history_paths.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::history {

// A row to insert. Absent texts are stored as NULL except where a default is
// named.
struct NewHistoryRecord {
    std::optional<int64_t> profile_id;
    std::optional<double> transcription_latency_seconds;
    // The saved recording; without one the row has no AudioRecordings link.
    std::optional<std::string> audio_path;
    std::optional<std::string> transcribed_text;
    std::optional<std::string> report_markdown;
    std::optional<std::string> report_plain_text;
    std::optional<std::string> report_html;
    std::optional<std::string> artifact_type;
    std::optional<std::string> report_type;
    std::optional<std::string> expected_transcription;
    std::optional<std::string> primary_stt_text;
    std::optional<std::string> secondary_stt_text;
    // "unknown" when absent.
    std::optional<std::string> stt_model_used;
    std::optional<std::string> windows_username;
    std::optional<std::string> sync_id;
    // "local" when absent.
    std::optional<std::string> sync_status;
    std::optional<std::string> sync_expires_at;
    std::optional<std::string> sync_source_device_id;
    // "completed" when absent.
    std::optional<std::string> transcription_status;
    std::optional<std::string> transcription_error;
    // Seconds of audio; a value that is not finite is stored as 0.
    double duration_seconds = 0;
    std::chrono::system_clock::time_point audio_timestamp_start;
    std::chrono::system_clock::time_point timestamp;
    std::optional<bool> sync_has_audio;
};

// Inserts the row (and its recording, once per path) and answers the new
// row id; 0 with the kill switch on, touching nothing. The recording and the
// transcription are written in one transaction, so a purge running at the
// same time never sees the recording without its transcription.
std::expected<int64_t, std::string> history_insert_transcription(HistoryContext const& context, NewHistoryRecord const& record);

// Statuses written by sync.
inline constexpr std::string_view sync_status_cloud = "cloud";
inline constexpr std::string_view sync_status_error = "error";
inline constexpr std::string_view sync_status_local = "local";

struct SyncStatusUpdate {
    int64_t row_id = 0;
    std::string status;
    // Absent values keep what is stored.
    std::optional<std::string> sync_id;
    std::optional<std::string> expires_at;
    std::optional<std::string> source_device_id;
    std::optional<bool> has_audio;
};

// A row id that matches nothing is a success; so is anything with the kill
// switch on (nothing is opened).
std::expected<void, std::string> history_update_sync_status(HistoryContext const& context, SyncStatusUpdate const& update);

}
