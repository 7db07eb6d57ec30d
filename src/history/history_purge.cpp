/*
 * Deletes history older than a cutoff, and provides the path reading and file removal that the
 * other deletions share. history_purge_before checks the kill switch, opens the database and lets
 * purge_rows delete old rows and unused recordings in one transaction; the paths it returns go to
 * remove_audio_files only after the commit. Database errors end the purge and are returned, while
 * a file that cannot be removed is only logged.
 */
#include "history/history_purge.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "common/text.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "history/sqlite_transaction.h"

#include <unistd.h>

#include <cerrno>

namespace murmaline::history {

namespace fs = std::filesystem;

namespace {

// Considers every recording, so one that lost its last row earlier is picked up as well. Without
// the IS NOT NULL filter, one row lacking a recording would put NULL in the list and NOT IN would
// match nothing.
constexpr std::string_view select_orphan_paths = "SELECT file_path\n"
                                                 "FROM AudioRecordings\n"
                                                 "WHERE id NOT IN (\n"
                                                 "SELECT DISTINCT audio_recording_id\n"
                                                 "FROM Transcriptions\n"
                                                 "WHERE audio_recording_id IS NOT NULL\n"
                                                 ")";

// Must keep the same condition as select_orphan_paths, so that the rows deleted are those whose
// files are handed back.
constexpr std::string_view delete_orphans = "DELETE FROM AudioRecordings\n"
                                            "WHERE id NOT IN (\n"
                                            "SELECT DISTINCT audio_recording_id\n"
                                            "FROM Transcriptions\n"
                                            "WHERE audio_recording_id IS NOT NULL\n"
                                            ")";

// The cutoff is bound as text, so the stored timestamps need the layout of
// format_history_timestamp for "<" to follow time. The callers' "<" is strict: a row exactly at
// the cutoff stays.
std::expected<void, std::string> delete_before(SqliteDatabase& database, std::string_view sql, std::string const& cutoff)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return std::unexpected(statement.error());
    return (SqliteBinder(*statement) << std::string_view(cutoff)).run();
}

// The rows older than the cutoff and the recordings left without a row, in
// one transaction: answers the files to delete once it committed.
std::expected<std::vector<std::string>, std::string> purge_rows(SqliteDatabase& database, std::string const& cutoff)
{
    auto transaction = SqliteTransaction::begin(database);
    if (!transaction)
        return std::unexpected(transaction.error());
    if (auto deleted = delete_before(database, "DELETE FROM Transcriptions WHERE timestamp < ?1", cutoff); !deleted)
        return std::unexpected(deleted.error());
    if (auto deleted = delete_before(database, "DELETE FROM PostProcessingEvents WHERE timestamp < ?1", cutoff); !deleted)
        return std::unexpected(deleted.error());
    // Comes after the old rows are gone, since their removal is what leaves recordings unused, and
    // before the delete that drops the paths. A recording shared by an old and a newer row is
    // still in use and stays.
    auto paths = query_file_paths(database, select_orphan_paths);
    if (!paths)
        return paths;
    if (auto deleted = sql_execute(database, delete_orphans); !deleted)
        return std::unexpected(deleted.error());
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return paths;
}

}

std::expected<void, std::string> history_purge_before(HistoryContext const& context, std::chrono::sys_seconds cutoff)
{
    if (history_disabled_by_env(context))
        return {};
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto paths = purge_rows(*database, format_history_timestamp(cutoff));
    if (!paths)
        return std::unexpected(paths.error());
    remove_audio_files(context, *paths);
    return {};
}

// For statements without parameters; one that needs values bound is prepared by its caller and
// given to read_file_paths directly. The path has to be the first column.
std::expected<std::vector<std::string>, std::string> query_file_paths(SqliteDatabase& database, std::string_view select)
{
    auto statement = database.prepare(select);
    if (!statement)
        return std::unexpected(statement.error());
    return read_file_paths(*statement);
}

// Steps the statement until Done. An error on the way discards the paths gathered so far, so
// callers get the full list or none.
std::expected<std::vector<std::string>, std::string> read_file_paths(SqliteStatement& statement)
{
    std::vector<std::string> paths;
    while (true) {
        auto stepped = statement.step();
        if (!stepped)
            return std::unexpected(stepped.error());
        if (*stepped == StepResult::Done)
            return paths;
        // A row without a text path names no file to remove; skipping it here does not keep the
        // row itself from being deleted.
        if (statement.column_type(0) != ColumnType::Text)
            continue;
        auto path = common::trim_view(statement.column_text(0));
        // Copies the text into the list before the next step, after which SQLite may reuse the
        // column's memory.
        if (!path.empty())
            paths.emplace_back(path);
    }
}

// Call this only after the commit, because a removed file cannot be rolled back. One file that
// fails does not stop the rest.
void remove_audio_files(HistoryContext const& context, std::vector<std::string> const& paths)
{
    for (auto const& path : paths) {
        // This is also false for a file that no longer exists, so a recording already gone is
        // skipped without a warning.
        if (!path_in_recordings_dir(context, path))
            continue;
        std::error_code error;
        // A link or a folder is never removed, even inside the folder.
        if (!fs::is_regular_file(fs::symlink_status(path, error)))
            continue;
        if (::unlink(path.c_str()) != 0)
            logging::warn(logging::Target::History, "Failed to remove audio file {}: {}", path, common::os_error_text(errno));
    }
}

}
