#pragma once

// The history list: rows filtered by date range, user, text and device,
// newest first, a page at a time, with times shown in the local time zone.

#include "common/json.h"
#include "history/history_paths.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::history {

// Every filter is optional; texts are trimmed and a blank text is absent.
struct HistoryFilters {
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    std::optional<std::string> username_contains;
    std::optional<std::string> text_contains;
    std::optional<std::string> device_scope;
    std::optional<std::string> device_id;
    std::optional<std::string> local_device_id;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;
};

// Reads the filters object (snake_case keys, unknown keys ignored, null as
// absent); the error names the first field of the wrong type.
std::expected<HistoryFilters, std::string> parse_history_filters(Json const& value);

// One row of the list, in the order of its JSON keys.
struct HistoryRecord {
    int64_t id = 0;
    std::string timestamp;
    std::optional<std::string> audio_path;
    double duration_seconds = 0;
    std::optional<int64_t> profile_id;
    std::optional<double> transcription_latency_seconds;
    std::optional<std::string> transcribed_text;
    std::optional<std::string> report_markdown;
    std::optional<std::string> report_plain_text;
    std::optional<std::string> report_html;
    std::optional<std::string> artifact_type;
    std::optional<std::string> report_type;
    std::optional<std::string> expected_transcription;
    std::optional<std::string> stt_model_used;
    std::optional<std::string> windows_username;
    std::optional<std::string> primary_stt_text;
    std::optional<std::string> secondary_stt_text;
    std::optional<std::string> sync_id;
    std::optional<std::string> sync_status;
    std::optional<std::string> sync_expires_at;
    std::optional<std::string> sync_source_device_id;
    std::optional<bool> sync_has_audio;
    std::string transcription_status;
    std::optional<std::string> transcription_error;
};

OrderedJson to_json(HistoryRecord const& record);

// The SELECT of one page: its text with "?" for the filters' texts, then the
// limit and the offset (also for benchmarks and diagnostics). With
// `candidate_ids` (a JSON array, the first parameter) only those rows are
// read; every filter still applies to them.
struct HistorySelect {
    std::string sql;
    std::vector<std::string> text_parameters;
    int64_t limit = 0;
    int64_t offset = 0;
};

HistorySelect build_history_select(HistoryFilters const& filters, std::optional<std::string> const& candidate_ids = std::nullopt);

// Opens (and creates) the database whatever the kill switch says, and
// answers one page; a text search is narrowed through the search index
// when it is complete and the term is long enough. Rows whose columns hold values of unexpected types are
// left out.
std::expected<std::vector<HistoryRecord>, std::string> query_history(HistoryContext const& context, HistoryFilters const& filters);

}
