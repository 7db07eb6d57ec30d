/*
 * Deletes chosen history rows or all of them, and counts what a purge would take. The deleting
 * helpers work inside a transaction and answer the audio paths they read before the rows that held
 * them went away. The public functions hand those paths to `remove_audio_files`, a step they reach
 * only when the helper succeeded, so an error in the database leaves the files alone. Each public
 * function checks the kill switch before it opens the database.
 */
#include "history/history_deletion.h"

#include "history/history_purge.h"
#include "history/history_schema.h"
#include "history/history_search_index.h"
#include "history/sqlite_transaction.h"

#include <set>

namespace murmaline::history {

namespace {

// The ids travel as one JSON array parameter (read back with json_each), so
// any number of them fits in one statement and none becomes SQL text.
constexpr std::string_view select_recordings_of_rows = "SELECT DISTINCT audio_recording_id FROM Transcriptions "
                                                       "WHERE id IN (SELECT value FROM json_each(?1)) AND audio_recording_id IS NOT NULL";
constexpr std::string_view delete_rows = "DELETE FROM Transcriptions WHERE id IN (SELECT value FROM json_each(?1))";
// This query and the delete below share one condition, so the paths read belong to the rows then
// removed. The inner IS NOT NULL matters: in SQL, NOT IN over a list that holds a NULL is never
// true, so a single transcription without a recording would keep every unused recording in place.
constexpr std::string_view select_unused_recording_paths = "SELECT file_path FROM AudioRecordings WHERE id IN (SELECT value FROM json_each(?1)) "
                                                           "AND id NOT IN (SELECT DISTINCT audio_recording_id FROM Transcriptions WHERE audio_recording_id IS NOT NULL)";
constexpr std::string_view delete_unused_recordings = "DELETE FROM AudioRecordings WHERE id IN (SELECT value FROM json_each(?1)) "
                                                      "AND id NOT IN (SELECT DISTINCT audio_recording_id FROM Transcriptions WHERE audio_recording_id IS NOT NULL)";

// The set makes the array sorted and free of duplicates: 7, 3, 7 becomes [3,7].
std::string id_array(std::set<int64_t> const& ids)
{
    return Json(ids).dump();
}

// Answers the statement bound but not yet stepped; the callers keep `ids` alive for as long as
// they use it.
std::expected<SqliteStatement, std::string> prepare_with_ids(SqliteDatabase& database, std::string_view sql, std::string const& ids)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return statement;
    if (auto bound = statement->bind(1, std::string_view(ids)); !bound)
        return std::unexpected(bound.error());
    return statement;
}

std::expected<std::set<int64_t>, std::string> recordings_of_rows(SqliteDatabase& database, std::string const& ids)
{
    auto statement = prepare_with_ids(database, select_recordings_of_rows, ids);
    if (!statement)
        return std::unexpected(statement.error());
    std::set<int64_t> recordings;
    while (true) {
        auto stepped = statement->step();
        if (!stepped)
            return std::unexpected(stepped.error());
        if (*stepped == StepResult::Done)
            return recordings;
        // The query already leaves out NULL. SQLite may still hold a value of another type in the
        // column, and such a value is skipped rather than read as an id.
        if (statement->column_type(0) == ColumnType::Integer)
            recordings.insert(statement->column_int64(0));
    }
}

std::expected<void, std::string> run_with_ids(SqliteDatabase& database, std::string_view sql, std::string const& ids)
{
    auto statement = prepare_with_ids(database, sql, ids);
    if (!statement)
        return std::unexpected(statement.error());
    return statement->run();
}

// The unused recordings' paths, then their rows.
std::expected<std::vector<std::string>, std::string> delete_unused_recording_rows(SqliteDatabase& database, std::set<int64_t> const& recordings)
{
    // None of the deleted rows had a recording, so there is nothing to look up.
    if (recordings.empty())
        return std::vector<std::string> {};
    std::string ids = id_array(recordings);
    auto statement = prepare_with_ids(database, select_unused_recording_paths, ids);
    if (!statement)
        return std::unexpected(statement.error());
    // The paths have to be read before the delete, since they are stored only in the rows it
    // removes.
    auto paths = read_file_paths(*statement);
    if (!paths)
        return paths;
    if (auto deleted = run_with_ids(database, delete_unused_recordings, ids); !deleted)
        return std::unexpected(deleted.error());
    return paths;
}

// The order of the steps matters. The recordings are collected while the rows that point to them
// still exist, and the check for unused ones runs after those rows are gone, so they no longer
// count as users. If rows 1 and 2 share recording 5, deleting row 1 keeps the recording, while
// deleting both removes it.
std::expected<std::vector<std::string>, std::string> delete_rows_and_recordings(SqliteDatabase& database, std::set<int64_t> const& rows)
{
    auto transaction = SqliteTransaction::begin(database);
    if (!transaction)
        return std::unexpected(transaction.error());
    std::string ids = id_array(rows);
    auto recordings = recordings_of_rows(database, ids);
    if (!recordings)
        return std::unexpected(recordings.error());
    if (auto deleted = run_with_ids(database, delete_rows, ids); !deleted)
        return std::unexpected(deleted.error());
    auto paths = delete_unused_recording_rows(database, *recordings);
    if (!paths)
        return paths;
    // The paths are answered only after a successful commit, because the caller deletes files on
    // the strength of them.
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return paths;
}

// A query that fails, gives no row or gives something other than an integer counts as 0, so the
// result alone does not tell an empty table from a failed read.
uint64_t count_rows(SqliteDatabase& database, std::string_view sql)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return 0;
    auto stepped = statement->step();
    if (!stepped || *stepped != StepResult::Row || statement->column_type(0) != ColumnType::Integer)
        return 0;
    int64_t count = statement->column_int64(0);
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// Every row of every table; answers the recordings' paths once committed.
std::expected<std::vector<std::string>, std::string> delete_everything(SqliteDatabase& database)
{
    auto transaction = SqliteTransaction::begin(database);
    if (!transaction)
        return std::unexpected(transaction.error());
    auto paths = query_file_paths(database, "SELECT file_path FROM AudioRecordings");
    if (!paths)
        return paths;
    // The search index goes and comes back empty: removing its rows one by
    // one through the triggers would take minutes on a large history.
    if (auto dropped = drop_search_index(database); !dropped)
        return std::unexpected(dropped.error());
    // Transcriptions go before the recordings they point to, as in the deletion of single rows.
    for (auto sql : { "DELETE FROM Transcriptions", "DELETE FROM AudioRecordings", "DELETE FROM PostProcessingEvents" }) {
        if (auto deleted = sql_execute(database, sql); !deleted)
            return std::unexpected(deleted.error());
    }
    // SQLite runs schema changes inside transactions too, so dropping the index, deleting the rows
    // and creating the index again take effect together at the commit.
    if (auto created = create_search_index(database); !created)
        return std::unexpected(created.error());
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return paths;
}

}

OrderedJson to_json(HistoryPurgePreview const& preview)
{
    OrderedJson json = OrderedJson::object();
    json["transcription_count"] = preview.transcription_count;
    json["audio_count"] = preview.audio_count;
    json["audio_paths"] = preview.audio_paths;
    return json;
}

std::expected<void, std::string> delete_history_records(HistoryContext const& context, std::vector<int64_t> const& ids)
{
    // An empty list is a success that never opens or migrates the database.
    if (history_disabled_by_env(context) || ids.empty())
        return {};
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto paths = delete_rows_and_recordings(*database, std::set<int64_t>(ids.begin(), ids.end()));
    if (!paths)
        return std::unexpected(paths.error());
    // The rows are already committed here, so a file that can't be removed does not turn the call
    // into a failure.
    remove_audio_files(context, *paths);
    return {};
}

std::expected<HistoryPurgePreview, std::string> history_purge_preview(HistoryContext const& context)
{
    if (history_disabled_by_env(context))
        return HistoryPurgePreview {};
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    HistoryPurgePreview preview;
    preview.transcription_count = count_rows(*database, "SELECT COUNT(*) FROM Transcriptions");
    preview.audio_count = count_rows(*database, "SELECT COUNT(*) FROM AudioRecordings");
    auto paths = query_file_paths(*database, "SELECT file_path FROM AudioRecordings");
    if (!paths)
        return std::unexpected(paths.error());
    // The count covers every recording row, the list only paths that are not blank and lie in the
    // recordings folder, so the list can be shorter: of 10 recordings with one blank path and two
    // files elsewhere, `audio_count` is 10 and `audio_paths` holds 7.
    for (auto& path : *paths) {
        if (path_in_recordings_dir(context, path))
            preview.audio_paths.push_back(std::move(path));
    }
    return preview;
}

std::expected<void, std::string> purge_all_history(HistoryContext const& context)
{
    if (history_disabled_by_env(context))
        return {};
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto paths = delete_everything(*database);
    if (!paths)
        return std::unexpected(paths.error());
    remove_audio_files(context, *paths);
    return {};
}

}
