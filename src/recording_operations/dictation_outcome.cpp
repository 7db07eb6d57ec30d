#include "recording_operations/dictation_outcome.h"

#include "backend/backend_client.h"
#include "backend/transcription_answer.h"
#include "common/ids.h"
#include "common/log.h"
#include "common/text.h"
#include "history/history_paths.h"
#include "history/history_records.h"
#include "history/history_retention.h"
#include "lib/settings_loaders.h"
#include "services/sync_service.h"

namespace murmaline::recording_operations {

using logging::Target;

DictationOutcome read_dictation_answer(lib::AppHandle const& app, Json const& answer, StoppedRecording const& stopped,
    std::optional<uint64_t> profile_id, double latency_seconds)
{
    DictationOutcome outcome;
    outcome.profile_id = profile_id;
    outcome.latency_seconds = latency_seconds;
    outcome.failure = backend::parse_transcription_failure(answer);
    // The row's error starts as the service's failure but is a field of its own, because a later
    // paste error may also be put there while `failure` keeps what the service said.
    outcome.error_text = outcome.failure;
    if (outcome.failure)
        outcome.error = ErrorSource::Dictation;
    auto text = backend::parse_transcription_text(answer);
    auto engines = backend::parse_primary_secondary_text(answer);
    outcome.primary_text = engines.primary;
    outcome.secondary_text = engines.secondary;
    outcome.expected_text = backend::parse_expected_transcription(answer);
    outcome.model = backend::parse_model_used(answer);
    outcome.username = backend::current_username(app.env());

    auto sync = lib::load_sync_settings(app);
    outcome.sync_retention_days = sync.retention_days;
    // An id is given only to a successful answer with visible text while sync is on. A text of
    // blanks alone gets none and is therefore not pushed.
    if (sync.enabled && !outcome.failure && text && !common::trim_view(*text).empty())
        outcome.sync_id = common::uuid_v4();
    outcome.sync_content = backend::sync_item_texts(text, outcome.primary_text, outcome.secondary_text, outcome.expected_text);
    outcome.sync_metadata = backend::sync_item_metadata(stopped.file_name, profile_id, outcome.model, stopped.times.stop, stopped.capture.duration_secs);
    return outcome;
}

namespace {

// The text is passed separately from the outcome, so the caller decides what the row shows as
// transcribed; the engines' own texts still come from the outcome.
history::NewHistoryRecord history_row(StoppedRecording const& stopped, DictationOutcome const& outcome, std::optional<std::string> const& text)
{
    history::NewHistoryRecord row;
    if (outcome.profile_id)
        row.profile_id = static_cast<int64_t>(*outcome.profile_id);
    row.transcription_latency_seconds = outcome.latency_seconds;
    row.audio_path = stopped.audio_path;
    row.transcribed_text = text;
    row.expected_transcription = outcome.expected_text;
    row.primary_stt_text = outcome.primary_text;
    row.secondary_stt_text = outcome.secondary_text;
    row.stt_model_used = outcome.model;
    row.windows_username = outcome.username;
    if (outcome.sync_id) {
        row.sync_id = outcome.sync_id;
        row.sync_status = "local";
        row.sync_has_audio = false;
    }
    // The status follows `error_text`, not `failure`, so a row can be "failed" and still hold a
    // transcribed text.
    row.transcription_status = outcome.error_text ? "failed" : "completed";
    row.transcription_error = outcome.error_text;
    row.duration_seconds = stopped.capture.duration_secs;
    row.audio_timestamp_start = stopped.times.start;
    row.timestamp = stopped.times.stop;
    return row;
}

// Needs an outcome with a sync id, which is dereferenced unchecked; both callers test it first.
// `row_id` is empty when no history row was written.
void push_to_sync(lib::AppHandle& app, lib::AppState& state, DictationOutcome const& outcome, std::optional<int64_t> row_id)
{
    auto client = backend::clone_backend_client(state);
    services::sync_push(app, client, { row_id, *outcome.sync_id, outcome.sync_content, outcome.sync_metadata, outcome.sync_retention_days });
}

}

std::expected<bool, std::string> store_dictation(lib::AppHandle& app, lib::AppState& state, StoppedRecording const& stopped,
    DictationOutcome const& outcome, std::optional<std::string> const& text, std::string_view source)
{
    auto context = history::history_context(app);
    bool recorded = false;
    if (stopped.eligible) {
        auto inserted = history::history_insert_transcription(context, history_row(stopped, outcome, text));
        if (inserted) {
            recorded = true;
            app.emit_all("history_updated", OrderedJson { { "source", std::string(source) } });
            if (outcome.sync_id)
                push_to_sync(app, state, outcome, *inserted);
        } else {
            logging::warn(Target::App, "Failed to log transcription history: {}", inserted.error());
        }
        history::apply_history_retention(context, stopped.history);
        return recorded;
    }
    if (stopped.history.enabled)
        logging::warn(Target::App, "Skipping history log: duration_secs={:.3f} below min={:.3f}", stopped.capture.duration_secs, stopped.min_seconds);
    if (outcome.sync_id)
        push_to_sync(app, state, outcome, std::nullopt);
    return recorded;
}

}
