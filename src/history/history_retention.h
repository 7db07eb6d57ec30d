#pragma once

// What the dictation road calls after a transcription: the row of a failed
// transcription and the retention purge.

#include "history/history_paths.h"
#include "settings/settings_records.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::history {

// MURMALINE_MIN_HISTORY_SECONDS (a number of at least 0), else 0.5: the
// shortest recording worth a history row.
double min_history_seconds(common::Env const& env);

struct FailedTranscription {
    std::optional<std::string> audio_path;
    std::optional<int64_t> profile_id;
    std::optional<double> latency_seconds;
    double duration_seconds = 0;
    std::chrono::system_clock::time_point audio_timestamp_start;
    std::chrono::system_clock::time_point timestamp;
    std::string error_message;
};

enum class MinimumLengthCheck { Skip, Apply };

struct RecordedHistory {
    bool written = false;
    int64_t row_id = 0;
};

// Writes the row of a failed transcription when history is on (and the
// recording is long enough when asked), emits `history_updated` with
// {"source": "failed"} and applies retention. A failure is logged and
// answered as not written.
RecordedHistory record_transcription_history(lib::AppHandle const& app, settings::HistorySettings const& settings, MinimumLengthCheck check, FailedTranscription const& failed);

// Purges the rows older than the retention when history is on and a
// retention is set; errors are logged, never passed on.
void apply_history_retention(HistoryContext const& context, settings::HistorySettings const& settings);

// Now minus `days` whole days; nothing when that falls before year 1.
std::optional<std::chrono::sys_seconds> retention_cutoff(std::chrono::system_clock::time_point now, uint32_t days);

}
