#pragma once

// The items of the service's history list, as the pull reads them.

#include "common/json.h"
#include "history/history_time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::services {

// One item of the list answer, decoded. A value of the wrong JSON type is
// absent; `content` or `metadata` that is not an object is empty.
struct PulledItem {
    std::string sync_id;
    // The item's `created_at` when it parses; the newest of these is where
    // the next since pull starts.
    std::optional<history::UtcTime> created_at;
    // From the metadata's first time key, else `created_at`, else the time
    // of the pull.
    history::UtcTime transcription_time;
    std::optional<std::string> transcribed_text;
    std::optional<std::string> report_markdown;
    std::optional<std::string> report_plain_text;
    std::optional<std::string> report_html;
    std::optional<std::string> artifact_type;
    std::optional<std::string> report_type;
    std::optional<std::string> primary_stt_text;
    std::optional<std::string> secondary_stt_text;
    std::optional<std::string> expected_transcription;
    // "unknown" when the metadata names no model.
    std::string stt_model_used = "unknown";
    std::optional<double> duration_seconds;
    std::optional<int64_t> profile_id;
    std::optional<std::string> expires_at;
    std::optional<std::string> source_device_id;
    std::optional<bool> has_audio;
};

// RFC 3339 (converted to UTC), else "%Y-%m-%d %H:%M:%S", else with a
// fraction (both UTC); blank or anything else gives nothing.
std::optional<history::UtcTime> parse_sync_timestamp(std::string_view text);

// Nothing for an element that is not an object or lacks a text `id`.
std::optional<PulledItem> decode_pulled_item(Json const& element, history::UtcTime now);

}
