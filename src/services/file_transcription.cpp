/*
 * Runs one picked audio file through a duration check, an upload or mock answer, and then storage.
 * A failed upload goes to the failed-history path and ends the call; an answer goes to the store
 * step, which reads it once and builds both the history row and the sync item from that reading.
 * The start time and the measured duration are taken up front and passed down, so both paths
 * derive their latency and timestamps in the same way. Storing has no return value, so its outcome
 * cannot change what the caller receives.
 */
#include "services/file_transcription.h"

#include "audio/audio_duration.h"
#include "backend/backend_client.h"
#include "backend/transcription_answer.h"
#include "common/ids.h"
#include "common/log.h"
#include "common/text.h"
#include "history/history_paths.h"
#include "history/history_records.h"
#include "history/history_retention.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/settings_loaders.h"
#include "services/file_transcription_upload.h"
#include "services/sync_service.h"

#include <chrono>
#include <filesystem>

namespace murmaline::services {

using logging::Target;

namespace {

// When the transcription ran and how long it took.
struct FileTimes {
    double latency_seconds = 0;
    std::chrono::system_clock::time_point transcribed_at;
    // Derived by counting back from the end of the transcription; it is not the time at which the
    // audio was really recorded.
    std::chrono::system_clock::time_point audio_started_at;
};

// Latency comes from the monotonic clock, so a change of the system time during the upload cannot
// distort it. The audio start is the wall time minus the duration: a 90-second file finished at
// 12:00:00 gets 11:58:30, and a duration of 0 makes both timestamps equal.
FileTimes file_times(lib::AppHandle const& app, std::chrono::steady_clock::time_point started, double duration_seconds)
{
    FileTimes times;
    times.latency_seconds = std::chrono::duration<double>(app.clock().monotonic_now() - started).count();
    times.transcribed_at = app.clock().wall_now();
    times.audio_started_at = times.transcribed_at
        - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(duration_seconds));
    return times;
}

// An unreadable duration is only a warning here. The caller gets nothing back and decides what
// that means: the length check lets the file through, and the history falls back to 0.
std::optional<double> read_duration(std::string const& file_path)
{
    auto seconds = audio::audio_duration_seconds(file_path);
    if (!seconds) {
        logging::warn(Target::App, "Failed to read audio duration for {}: {}", file_path, seconds.error().to_string());
        return std::nullopt;
    }
    return *seconds;
}

// The picked file itself is the row's recording when audio is kept.
std::optional<std::string> kept_audio_path(settings::HistorySettings const& history, FileTranscriptionRequest const& request)
{
    if (!history.save_audio)
        return std::nullopt;
    return request.file_path;
}

history::NewHistoryRecord history_row(FileTranscriptionRequest const& request, settings::HistorySettings const& history, FileTranscriptionResult const& result,
    FileTimes const& times, double duration_seconds, std::optional<std::string> const& sync_id, common::Env const& env)
{
    history::NewHistoryRecord row;
    if (request.profile_id)
        row.profile_id = static_cast<int64_t>(*request.profile_id);
    row.transcription_latency_seconds = times.latency_seconds;
    row.audio_path = kept_audio_path(history, request);
    row.transcribed_text = result.text;
    row.primary_stt_text = result.primary_text;
    row.secondary_stt_text = result.secondary_text;
    row.expected_transcription = result.expected_text;
    row.stt_model_used = result.model;
    row.windows_username = backend::current_username(env);
    row.audio_timestamp_start = times.audio_started_at;
    row.timestamp = times.transcribed_at;
    row.duration_seconds = duration_seconds;
    row.sync_id = sync_id;
    // The sync status is set only together with a sync id; a row that is not meant for sync leaves
    // it at the record's default.
    if (sync_id)
        row.sync_status = "local";
    row.transcription_status = result.failure ? "failed" : "completed";
    row.transcription_error = result.failure;
    return row;
}

void push_to_sync(lib::AppHandle const& app, lib::AppState& state, SyncPushItem const& item)
{
    auto client = backend::clone_backend_client(state);
    sync_push(app, client, item);
}

// Stores the answer's row and pushes it to cloud sync (without a row id
// when history is off). Failures are logged, never answered.
void store_file_transcription(lib::AppHandle const& app, lib::AppState& state, FileTranscriptionRequest const& request, Json const& answer,
    std::chrono::steady_clock::time_point started, std::optional<double> file_duration)
{
    auto result = read_file_transcription_answer(answer);
    // The answer's own duration wins, then the one measured before the upload. Only when both are
    // missing is the file read again, and 0 is the last resort. For example, an answer naming 61.5
    // for a file measured at 61.2 stores 61.5.
    double duration = result.duration_seconds ? *result.duration_seconds : file_duration ? *file_duration : read_duration(request.file_path).value_or(0);
    auto times = file_times(app, started, duration);

    auto sync = lib::load_sync_settings(app);
    std::optional<std::string> sync_id;
    // The sync id doubles as the decision to sync: it exists only when sync is on, the answer
    // reports no failure and its text is not blank. The code below tests the id instead of
    // repeating these conditions.
    if (sync.enabled && !result.failure && result.text && !common::trim_view(*result.text).empty())
        sync_id = common::uuid_v4();
    SyncPushItem item;
    // The item is filled before the history check because both the branch without history and the
    // one with it may push it.
    if (sync_id) {
        item.sync_id = *sync_id;
        item.content = backend::sync_item_texts(result.text, result.primary_text, result.secondary_text, result.expected_text);
        item.metadata = backend::sync_item_metadata(sync_file_name(request), request.profile_id, result.model, times.transcribed_at, duration);
        item.retention_days = sync.retention_days;
    }

    auto history = lib::load_history_settings(app);
    if (!history.enabled) {
        // Without history there is no row to refer to, so the item goes out with its row id unset.
        if (sync_id)
            push_to_sync(app, state, item);
        return;
    }
    auto context = history::history_context(app);
    auto inserted = history::history_insert_transcription(context, history_row(request, history, result, times, duration, sync_id, app.env()));
    if (inserted) {
        app.emit_all("history_updated", OrderedJson { { "source", "file" } });
        // The push waits for the insertion because the item has to carry the new row's id. When
        // the insertion fails, nothing is pushed.
        if (sync_id) {
            item.row_id = *inserted;
            push_to_sync(app, state, item);
        }
    } else {
        logging::warn(Target::App, "history log failed after file transcription: {}", inserted.error());
    }
    // Retention is applied after the insertion, whether or not that succeeded, so the new row is
    // already present when old ones are considered.
    history::apply_history_retention(context, history);
}

// The history switch is not tested here; the settings are passed on, and the result tells whether
// a row was written. The event is sent only in that case, so listeners do not reload for nothing.
// An unknown duration counts as 0, which puts the audio start at the time of the failure.
void record_failed_file_transcription(lib::AppHandle const& app, FileTranscriptionRequest const& request, std::string const& error_text,
    std::chrono::steady_clock::time_point started, std::optional<double> file_duration)
{
    auto history = lib::load_history_settings(app);
    double duration = file_duration.value_or(0);
    auto times = file_times(app, started, duration);
    history::FailedTranscription failed;
    failed.audio_path = kept_audio_path(history, request);
    if (request.profile_id)
        failed.profile_id = static_cast<int64_t>(*request.profile_id);
    failed.latency_seconds = times.latency_seconds;
    failed.duration_seconds = duration;
    failed.audio_timestamp_start = times.audio_started_at;
    failed.timestamp = times.transcribed_at;
    failed.error_message = error_text;
    auto recorded = history::record_transcription_history(app, history, history::MinimumLengthCheck::Skip, failed);
    if (recorded.written)
        app.emit_all("history_updated", OrderedJson { { "source", "file_failed" } });
}

}

std::expected<Json, std::string> transcribe_file(lib::AppHandle const& app, lib::AppState& state, FileTranscriptionRequest const& request)
{
    auto client = backend::clone_backend_client(state);
    std::string workflow_id = common::uuid_v4();
    // Taken before the duration is read, so the stored latency covers that work as well as the
    // upload.
    auto started = app.clock().monotonic_now();

    std::error_code error;
    // The overload with an error code returns false instead of throwing when the path cannot be
    // examined. Such a file skips the duration check but still goes on to the upload or the mock
    // answer.
    bool exists = std::filesystem::exists(request.file_path, error);
    logging::debug(Target::Commands, "backend_transcribe_file requested file_name={} exists={} profile_id={} workflow_id={}", file_display_name(request.file_path),
        exists, request.profile_id ? fmt::format("Some({})", *request.profile_id) : std::string("None"), workflow_id);

    std::optional<double> file_duration;
    if (exists) {
        file_duration = read_duration(request.file_path);
        // The limit itself is allowed: 1200.0 seconds passes and 1200.5 is refused. A file whose
        // duration could not be read is not refused here. Mock mode is checked too, since this
        // comes before the branch.
        if (file_duration && *file_duration > max_file_transcription_seconds)
            return std::unexpected(std::string(file_too_long_error));
    }

    Json answer;
    if (state.mock_backend) {
        answer = mock_file_transcription_answer(request);
    } else {
        auto uploaded = upload_transcription_file(client, request, workflow_id, file_duration);
        if (!uploaded) {
            record_failed_file_transcription(app, request, uploaded.error().text(), started, file_duration);
            return std::unexpected(uploaded.error().text());
        }
        answer = std::move(*uploaded);
    }
    logging::debug(Target::Backend, "{}", describe_file_transcription_answer(answer));
    // An answer that reports a failure in its body also arrives here. It is stored as a failed
    // row, yet the caller still receives it as a normal answer.
    store_file_transcription(app, state, request, answer, started, file_duration);
    return answer;
}

}
