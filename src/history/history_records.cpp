/*
 * Writes transcription rows and changes their sync status. An insert stores the recording first,
 * because the transcription row needs its id, and commits both together; an error on the way
 * returns before the commit. A sync update is a single statement and needs no explicit
 * transaction. Both entry points check the kill switch before they open the database.
 */
#include "history/history_records.h"

#include "history/history_schema.h"
#include "history/history_time.h"
#include "history/sqlite_transaction.h"

#include <cmath>

namespace murmaline::history {

namespace {

// OR IGNORE skips a row that would break a uniqueness rule instead of failing, so a path already
// stored keeps its first start time.
constexpr std::string_view insert_recording = "INSERT OR IGNORE INTO AudioRecordings (file_path, timestamp_start, duration_seconds) VALUES (?1, ?2, ?3)";

// Fills in a duration that was missing or not positive, and never replaces a good one: a stored 0
// becomes 4.2, while a stored 3.1 stays 3.1 when 4.2 arrives. The numbered ?1 is bound once and
// used three times.
constexpr std::string_view correct_recording_duration = "UPDATE AudioRecordings\n"
                                                        "SET duration_seconds = ?1\n"
                                                        "WHERE file_path = ?2\n"
                                                        "AND (?1 IS NOT NULL AND ?1 > 0)\n"
                                                        "AND (duration_seconds IS NULL OR duration_seconds <= 0)";

constexpr std::string_view select_recording_id = "SELECT id FROM AudioRecordings WHERE file_path = ?1";

// The numbers tie each column to its place in bind_transcription; a new column needs a change in
// the column list, the VALUES list and the binder chain.
constexpr std::string_view insert_transcription = "INSERT INTO Transcriptions (\n"
                                                  "audio_recording_id, profile_id, duration_seconds, transcribed_text, report_markdown, report_plain_text, report_html,\n"
                                                  "artifact_type, report_type, primary_stt_text, secondary_stt_text, stt_model_used, timestamp,\n"
                                                  "transcription_latency_seconds, windows_username, expected_transcription, sync_id, sync_status,\n"
                                                  "sync_expires_at, sync_source_device_id, sync_has_audio, transcription_status, transcription_error\n"
                                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)";

// The status is always overwritten, while COALESCE keeps the stored value wherever NULL is bound.
// This statement therefore cannot set the other columns back to NULL.
constexpr std::string_view update_sync_status = "UPDATE Transcriptions\n"
                                                "SET sync_status = ?1,\n"
                                                "sync_id = COALESCE(?2, sync_id),\n"
                                                "sync_expires_at = COALESCE(?3, sync_expires_at),\n"
                                                "sync_source_device_id = COALESCE(?4, sync_source_device_id),\n"
                                                "sync_has_audio = COALESCE(?5, sync_has_audio)\n"
                                                "WHERE id = ?6";

// SQLite stores a bound NaN as NULL, and infinity is no usable length. As 0, the value also fails
// the "> 0" test of the correcting UPDATE, and a later write with a real duration can still
// replace it in the recording row.
double stored_duration(double duration)
{
    return std::isfinite(duration) ? duration : 0.0;
}

// The id of the recording row of `path`, written first when missing.
std::expected<std::optional<int64_t>, std::string> store_recording(SqliteDatabase& database, NewHistoryRecord const& record)
{
    // The caller must have checked that audio_path is set, since it is dereferenced below without
    // a test.
    double duration = stored_duration(record.duration_seconds);
    auto insert = database.prepare(insert_recording);
    if (!insert)
        return std::unexpected(insert.error());
    auto inserted = (SqliteBinder(*insert) << std::string_view(*record.audio_path) << std::string_view(format_history_timestamp(record.audio_timestamp_start)) << duration).run();
    if (!inserted)
        return std::unexpected(inserted.error());
    // Runs after every insert. For a row just added with a positive duration it changes nothing;
    // it matters when the insert was ignored because the path was already there.
    auto correct = database.prepare(correct_recording_duration);
    if (!correct)
        return std::unexpected(correct.error());
    auto corrected = (SqliteBinder(*correct) << duration << std::string_view(*record.audio_path)).run();
    if (!corrected)
        return std::unexpected(corrected.error());
    // The id is looked up by path because an ignored insert leaves last_insert_rowid at some
    // earlier row.
    auto select = database.prepare(select_recording_id);
    if (!select)
        return std::unexpected(select.error());
    (void)select->bind(1, std::string_view(*record.audio_path));
    auto stepped = select->step();
    // A failed step, no row or an id that is not an integer counts as no id, not as an error: the
    // transcription is then still written, with a NULL recording link. Failures of the insert and
    // the update above do stop the whole write.
    if (!stepped || *stepped != StepResult::Row || select->column_type(0) != ColumnType::Integer)
        return std::optional<int64_t> {};
    return std::optional<int64_t>(select->column_int64(0));
}

// The values must follow ?1 to ?23 of insert_transcription exactly. Swapping two texts raises no
// error and silently fills the wrong columns. A missing recording id is bound as an empty
// optional, like the other absent fields.
std::expected<void, std::string> bind_transcription(SqliteStatement& statement, NewHistoryRecord const& record, std::optional<int64_t> recording_id)
{
    SqliteBinder binder(statement);
    binder << recording_id << record.profile_id << stored_duration(record.duration_seconds) << record.transcribed_text << record.report_markdown
           << record.report_plain_text << record.report_html << record.artifact_type << record.report_type << record.primary_stt_text
           << record.secondary_stt_text << std::string_view(record.stt_model_used.value_or("unknown"))
           << std::string_view(format_history_timestamp(record.timestamp)) << record.transcription_latency_seconds << record.windows_username
           << record.expected_transcription << record.sync_id << std::string_view(record.sync_status.value_or(std::string(sync_status_local)))
           << record.sync_expires_at << record.sync_source_device_id << record.sync_has_audio
           << std::string_view(record.transcription_status.value_or("completed")) << record.transcription_error;
    return binder.result();
}

}

std::expected<int64_t, std::string> history_insert_transcription(HistoryContext const& context, NewHistoryRecord const& record)
{
    if (history_disabled_by_env(context))
        return 0;
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    // Begun before store_recording, so that the recording and the transcription fall under the
    // same commit.
    auto transaction = SqliteTransaction::begin(*database);
    if (!transaction)
        return std::unexpected(transaction.error());
    std::optional<int64_t> recording_id;
    if (record.audio_path) {
        auto stored = store_recording(*database, record);
        if (!stored)
            return std::unexpected(stored.error());
        recording_id = *stored;
    }
    auto insert = database->prepare(insert_transcription);
    if (!insert)
        return std::unexpected(insert.error());
    if (auto bound = bind_transcription(*insert, record, recording_id); !bound)
        return std::unexpected(bound.error());
    if (auto ran = insert->run(); !ran)
        return std::unexpected(ran.error());
    // Read straight after the transcription's insert, so it names that row and not the recording
    // inserted before it. Another insert on this connection in between would change the answer.
    int64_t row_id = database->last_insert_rowid();
    // The id is handed out only once the commit succeeded, so a caller never gets the id of a row
    // that was not kept.
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return row_id;
}

std::expected<void, std::string> history_update_sync_status(HistoryContext const& context, SyncStatusUpdate const& update)
{
    if (history_disabled_by_env(context))
        return {};
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto statement = database->prepare(update_sync_status);
    if (!statement)
        return std::unexpected(statement.error());
    SqliteBinder binder(*statement);
    // The row id comes last because it is ?6, in the WHERE clause; the values before it follow the
    // SET list.
    binder << std::string_view(update.status) << update.sync_id << update.expires_at << update.source_device_id << update.has_audio << update.row_id;
    return binder.run();
}

}
