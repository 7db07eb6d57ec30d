/*
 * Writes pulled items into the `Transcriptions` table and turns "cloud" rows missing from a set of
 * ids into "local" ones. The set lives in a TEMP table, which belongs to one connection, so
 * marking and demoting must use the same database handle. A pull opens a `SyncPullWriter`, calls
 * `write` for each item, then `finish`, or `demote_unseen` if the pull was complete.
 * `demote_cloud_rows_to_local` does the same marking and demotion for a given list on a connection
 * of its own.
 */
#include "services/sync_store.h"

#include "history/history_schema.h"

namespace murmaline::services {

using history::SqliteBinder;
using history::SqliteDatabase;
using history::SqliteStatement;
using history::StepResult;

namespace {

// A TEMP table is seen only by its own connection and vanishes when that closes, so ids of one
// pull do not reach the next.
constexpr std::string_view create_seen_table = "CREATE TEMP TABLE IF NOT EXISTS sync_seen_ids (id TEXT PRIMARY KEY)";
// An id that arrives twice would break the primary key; OR IGNORE lets the second one pass.
constexpr std::string_view insert_seen = "INSERT OR IGNORE INTO temp.sync_seen_ids (id) VALUES (?1)";
// With "a" and "b" seen, a "cloud" row "c" becomes "local" and "a" stays. In SQLite, NULL NOT IN
// an empty set is true, so without the IS NOT NULL test an empty table would demote rows that have
// no sync id as well.
constexpr std::string_view demote_unseen_rows = "UPDATE Transcriptions SET sync_status = 'local' WHERE sync_status = 'cloud' AND sync_id IS NOT NULL "
                                                "AND sync_id NOT IN (SELECT id FROM temp.sync_seen_ids)";

constexpr std::string_view select_by_sync_id = "SELECT id FROM Transcriptions WHERE sync_id = ?1";

// The numbers must match the order of binding in `update`, with the row id last as ?16. Columns
// not named here, such as `profile_id` and `audio_recording_id`, keep their local values.
constexpr std::string_view update_pulled = "UPDATE Transcriptions\n"
                                           "SET transcribed_text = ?1,\n"
                                           "report_markdown = ?2,\n"
                                           "report_plain_text = ?3,\n"
                                           "report_html = ?4,\n"
                                           "artifact_type = ?5,\n"
                                           "report_type = ?6,\n"
                                           "primary_stt_text = ?7,\n"
                                           "secondary_stt_text = ?8,\n"
                                           "expected_transcription = ?9,\n"
                                           "stt_model_used = ?10,\n"
                                           "duration_seconds = ?11,\n"
                                           "timestamp = ?12,\n"
                                           "sync_status = 'cloud',\n"
                                           "sync_expires_at = ?13,\n"
                                           "sync_source_device_id = ?14,\n"
                                           "sync_has_audio = ?15\n"
                                           "WHERE id = ?16";

// Numbered differently from the update: the duration is ?2 here and ?11 there, so the two binding
// lists cannot be shared. The recording, latency and user name are NULL in a pulled row.
constexpr std::string_view insert_pulled = "INSERT INTO Transcriptions (\n"
                                           "audio_recording_id, profile_id, duration_seconds, transcribed_text, report_markdown, report_plain_text, report_html,\n"
                                           "artifact_type, report_type, primary_stt_text, secondary_stt_text, stt_model_used, timestamp,\n"
                                           "transcription_latency_seconds, windows_username, expected_transcription, sync_id, sync_status,\n"
                                           "sync_expires_at, sync_source_device_id, sync_has_audio\n"
                                           ") VALUES (NULL, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, NULL, NULL, ?13, ?14, 'cloud', ?15, ?16, ?17)";

// Only the `seconds` member of the time goes into the stored text.
std::string stored_time(PulledItem const& item)
{
    return history::format_history_timestamp(item.transcription_time.seconds);
}

// The table has to exist before the insert is prepared, since SQLite resolves table names while
// preparing.
std::expected<SqliteStatement, std::string> prepare_seen_table(SqliteDatabase& database)
{
    if (auto created = database.execute(create_seen_table); !created)
        return std::unexpected(created.error());
    return database.prepare(insert_seen);
}

}

// Takes over the connection and the statements prepared on it. `m_database` is declared first and
// so destroyed last, after the statements and any open batch.
SyncPullWriter::SyncPullWriter(SqliteDatabase database, SqliteStatement seen, SqliteStatement select, SqliteStatement update, SqliteStatement insert)
    : m_database(std::move(database))
    , m_seen(std::move(seen))
    , m_select(std::move(select))
    , m_update(std::move(update))
    , m_insert(std::move(insert))
{
}

// Prepares the four statements once for reuse by each item. The first step that fails ends the
// opening with its error, and no writer is made.
std::expected<std::unique_ptr<SyncPullWriter>, std::string> SyncPullWriter::open(history::HistoryContext const& context)
{
    auto database = history::history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto seen = prepare_seen_table(*database);
    if (!seen)
        return std::unexpected(seen.error());
    auto select = database->prepare(select_by_sync_id);
    if (!select)
        return std::unexpected(select.error());
    auto update = database->prepare(update_pulled);
    if (!update)
        return std::unexpected(update.error());
    auto insert = database->prepare(insert_pulled);
    if (!insert)
        return std::unexpected(insert.error());
    return std::make_unique<SyncPullWriter>(std::move(*database), std::move(*seen), std::move(*select), std::move(*update), std::move(*insert));
}

std::expected<void, std::string> SyncPullWriter::write(PulledItem const& item)
{
    // A batch begins with the first item that needs one, so a pull without items starts no
    // transaction.
    if (!m_batch) {
        auto begun = history::SqliteTransaction::begin(m_database);
        if (!begun)
            return std::unexpected(begun.error());
        m_batch.emplace(std::move(*begun));
        m_in_batch = 0;
    }
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    m_seen.reset();
    // The mark and the row are written in the same transaction. The mark comes first, so an item
    // whose row then fails may still count as seen.
    auto written = (SqliteBinder(m_seen) << std::string_view(item.sync_id)).run();
    if (written)
        written = upsert(item);
    // Keeps the items already written in this batch. The result of this commit is dropped so that
    // the caller gets the error that stopped the write, and clearing the batch lets a later
    // `write` begin a new one.
    if (!written) {
        (void)m_batch->commit_if_open();
        m_batch.reset();
        return written;
    }
    // The 500th item commits the batch, so its `write` can also answer a commit error. With 1200
    // items, two batches commit here and the last 200 wait for `finish`.
    if (++m_in_batch >= batch_size)
        return finish();
    return {};
}

std::expected<void, std::string> SyncPullWriter::finish()
{
    // Makes a second call harmless, as well as one right after a full batch has committed.
    if (!m_batch)
        return {};
    auto committed = m_batch->commit();
    // The batch is dropped even when the commit failed, so the error is answered once and the next
    // `write` starts afresh.
    m_batch.reset();
    return committed;
}

// Meant for after the last item of a complete pull: after a partial one, rows that were simply not
// fetched would be demoted too. The open batch is committed first, and if that fails nothing is
// demoted.
std::expected<void, std::string> SyncPullWriter::demote_unseen()
{
    if (auto finished = finish(); !finished)
        return finished;
    return history::sql_execute(m_database, demote_unseen_rows);
}

std::expected<void, std::string> SyncPullWriter::upsert(PulledItem const& item)
{
    m_select.reset();
    if (auto bound = m_select.bind(1, std::string_view(item.sync_id)); !bound)
        return bound;
    auto stepped = m_select.step();
    if (!stepped)
        return std::unexpected(stepped.error());
    // The id has to be read before the reset, which discards the current row. Only the first row
    // found is used, and the reset ends the read before the table is written.
    bool found = *stepped == StepResult::Row;
    int64_t row_id = found ? m_select.column_int64(0) : 0;
    m_select.reset();
    return found ? update(row_id, item) : insert(item);
}

std::expected<void, std::string> SyncPullWriter::update(int64_t row_id, PulledItem const& item)
{
    m_update.reset();
    SqliteBinder binder(m_update);
    // The order follows ?1 to ?16 of `update_pulled`; moving one value shifts those after it into
    // the wrong columns.
    binder << item.transcribed_text << item.report_markdown << item.report_plain_text << item.report_html << item.artifact_type << item.report_type
           << item.primary_stt_text << item.secondary_stt_text << item.expected_transcription << std::string_view(item.stt_model_used)
           << item.duration_seconds << std::string_view(stored_time(item)) << item.expires_at << item.source_device_id << item.has_audio << row_id;
    return binder.run();
}

std::expected<void, std::string> SyncPullWriter::insert(PulledItem const& item)
{
    m_insert.reset();
    SqliteBinder binder(m_insert);
    // The order follows ?1 to ?17 of `insert_pulled`; the NULL columns and the fixed 'cloud' take
    // no value here.
    binder << item.profile_id << item.duration_seconds << item.transcribed_text << item.report_markdown << item.report_plain_text << item.report_html
           << item.artifact_type << item.report_type << item.primary_stt_text << item.secondary_stt_text << std::string_view(item.stt_model_used)
           << std::string_view(stored_time(item)) << item.expected_transcription << std::string_view(item.sync_id) << item.expires_at
           << item.source_device_id << item.has_audio;
    return binder.run();
}

std::expected<void, std::string> demote_cloud_rows_to_local(history::HistoryContext const& context, std::vector<std::string> const& keep)
{
    // Comes before the opening, which could otherwise migrate the database.
    if (history::history_disabled_by_env(context))
        return {};
    auto database = history::history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto seen = prepare_seen_table(*database);
    if (!seen)
        return std::unexpected(seen.error());
    // Covers the marks and the demotion together; the commit at the end is reached only when each
    // step succeeded.
    auto transaction = history::SqliteTransaction::begin(*database);
    if (!transaction)
        return std::unexpected(transaction.error());
    for (auto const& id : keep) {
        seen->reset();
        if (auto marked = (SqliteBinder(*seen) << std::string_view(id)).run(); !marked)
            return marked;
    }
    if (auto demoted = history::sql_execute(*database, demote_unseen_rows); !demoted)
        return demoted;
    return transaction->commit();
}

}
