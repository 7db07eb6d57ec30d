/*
 * Opens the history database and brings its schema up to date before handing out the connection. A
 * first run may start from a copy of an older file, which then goes through the same migration as
 * any other. The migration first checks by reading whether there is anything to do; if so, it
 * creates tables, adds columns, builds indexes and sets up the search index, in that order,
 * because later steps use what earlier ones made. Errors come back as text, and a connection is
 * returned only after the migration has succeeded.
 */
#include "history/history_schema.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "common/private_file.h"
#include "history/history_search_index.h"
#include "history/sqlite_transaction.h"

#include <sys/stat.h>

#include <array>

namespace murmaline::history {

namespace fs = std::filesystem;

namespace {

// IF NOT EXISTS leaves a table from an older file exactly as it is, so a column added only here
// never reaches such a file. It must be listed in transcription_migrations as well, which is also
// the list the up-to-date check reads.
constexpr std::string_view schema_batch = R"(CREATE TABLE IF NOT EXISTS AudioRecordings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL UNIQUE,
    timestamp_start TIMESTAMP NOT NULL,
    duration_seconds REAL NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS Transcriptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    audio_recording_id INTEGER,
    profile_id INTEGER,
    duration_seconds REAL,
    transcribed_text TEXT,
    report_markdown TEXT,
    report_plain_text TEXT,
    report_html TEXT,
    artifact_type TEXT,
    report_type TEXT,
    primary_stt_text TEXT,
    secondary_stt_text TEXT,
    stt_model_used TEXT NOT NULL,
    timestamp TIMESTAMP NOT NULL,
    transcription_latency_seconds REAL,
    windows_username TEXT,
    stt_prompt TEXT,
    post_treatment_prompt TEXT,
    post_treatment_result TEXT,
    expected_transcription TEXT,
    sync_id TEXT,
    sync_status TEXT,
    sync_expires_at TEXT,
    sync_source_device_id TEXT,
    sync_has_audio INTEGER,
    transcription_status TEXT NOT NULL DEFAULT 'completed',
    transcription_error TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (audio_recording_id) REFERENCES AudioRecordings(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS PostProcessingEvents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    profile_id INTEGER,
    original_text TEXT,
    revised_text TEXT,
    llm_model_used TEXT,
    timestamp TIMESTAMP NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);)";

// The declaration is pasted into ALTER TABLE ... ADD COLUMN, so SQLite's limits on that statement
// apply: a NOT NULL column needs a default that is not NULL. That default is also what existing
// rows then show, as with 'completed' for transcription_status.
struct AddedColumn {
    std::string_view name;
    std::string_view declaration;
};

// Columns that older files lack, in the order they are added.
constexpr std::array<AddedColumn, 22> transcription_migrations { {
    { "windows_username", "TEXT" },
    { "stt_prompt", "TEXT" },
    { "post_treatment_prompt", "TEXT" },
    { "post_treatment_result", "TEXT" },
    { "expected_transcription", "TEXT" },
    { "sync_id", "TEXT" },
    { "sync_status", "TEXT" },
    { "sync_expires_at", "TEXT" },
    { "sync_source_device_id", "TEXT" },
    { "sync_has_audio", "INTEGER" },
    { "transcription_status", "TEXT NOT NULL DEFAULT 'completed'" },
    { "transcription_error", "TEXT" },
    { "primary_stt_text", "TEXT" },
    { "secondary_stt_text", "TEXT" },
    { "profile_id", "INTEGER" },
    { "transcription_latency_seconds", "REAL" },
    { "duration_seconds", "REAL" },
    { "report_markdown", "TEXT" },
    { "report_plain_text", "TEXT" },
    { "report_html", "TEXT" },
    { "artifact_type", "TEXT" },
    { "report_type", "TEXT" },
} };

// Copies the length from the linked recording: if recording 7 lasts 3.2 seconds, the
// transcriptions pointing at it get 3.2. Inside the subquery the bare duration_seconds means the
// AudioRecordings column, outside it the Transcriptions one. A row without a recording stays NULL.
constexpr std::string_view duration_backfill = "UPDATE Transcriptions\n"
                                               "SET duration_seconds = (\n"
                                               "SELECT duration_seconds\n"
                                               "FROM AudioRecordings\n"
                                               "WHERE AudioRecordings.id = Transcriptions.audio_recording_id\n"
                                               ")\n"
                                               "WHERE duration_seconds IS NULL";

// The unique index on sync ids, then the indexes that keep purges and the
// newest-first list fast on large histories.
constexpr std::array<std::string_view, 3> index_names {
    "idx_transcriptions_sync_id",
    "idx_transcriptions_audio_recording_id",
    "idx_transcriptions_timestamp",
};

// These names must match index_names, or the up-to-date check never finds them and every open
// migrates again. The unique index still allows many rows without a sync id, because SQLite treats
// NULLs as distinct, but two equal ids in an older file make its creation fail and with it the
// migration.
constexpr std::array<std::string_view, 3> index_statements {
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_transcriptions_sync_id ON Transcriptions(sync_id)",
    "CREATE INDEX IF NOT EXISTS idx_transcriptions_audio_recording_id ON Transcriptions(audio_recording_id)",
    "CREATE INDEX IF NOT EXISTS idx_transcriptions_timestamp ON Transcriptions(timestamp)",
};

std::string fs_error_text(std::error_code const& error)
{
    return common::os_error_text(error.value());
}

// Copies an older database into place when there is none yet.
std::expected<void, std::string> copy_legacy_database(common::Env const& env, fs::path const& path)
{
    std::error_code error;
    // symlink_status does not follow links, so even a link to a missing target counts as an
    // existing database and stops the copy.
    if (fs::exists(fs::symlink_status(path, error)))
        return {};
    if (!env.trimmed_non_empty("MURMALINE_HISTORY_LEGACY_DB_PATH"))
        return {};
    fs::path legacy = *env.get("MURMALINE_HISTORY_LEGACY_DB_PATH");
    auto status = fs::status(legacy, error);
    if (!fs::exists(status))
        return {};
    // A folder (or a device, a pipe) is no database to copy; it must not
    // break the history either.
    if (!fs::is_regular_file(status)) {
        logging::warn(logging::Target::History, "Ignoring MURMALINE_HISTORY_LEGACY_DB_PATH {}: not a regular file", legacy.string());
        return {};
    }
    // The copy runs before the database folder is otherwise created, so it has to make the folder
    // itself.
    if (auto created = common::create_private_dirs(path.parent_path()); !created)
        return created;
    // With copy_options::none an existing target is an error, so a database that appeared since
    // the check above is not overwritten.
    if (!fs::copy_file(legacy, path, fs::copy_options::none, error))
        return std::unexpected(fs_error_text(error));
    ::chmod(path.c_str(), 0600);
    return {};
}

std::expected<void, std::string> add_transcription_column(SqliteDatabase& database, AddedColumn const& column)
{
    std::string alter = "ALTER TABLE Transcriptions ADD COLUMN " + std::string(column.name) + " " + std::string(column.declaration);
    if (auto added = sql_execute(database, alter); !added)
        return added;
    // The back-fill is tied to adding the column, so it runs once per file. Rows left NULL, or
    // written as NULL later, are not filled again.
    if (column.name == "duration_seconds")
        return sql_execute(database, duration_backfill);
    return {};
}

// Must run after the tables exist. On a fresh file the batch has already made every listed column,
// so nothing is altered.
std::expected<void, std::string> add_missing_columns(SqliteDatabase& database)
{
    auto columns = table_columns(database, "Transcriptions");
    if (!columns)
        return std::unexpected(columns.error());
    for (auto const& column : transcription_migrations) {
        if (columns->contains(std::string(column.name)))
            continue;
        if (auto added = add_transcription_column(database, column); !added)
            return added;
    }
    auto event_columns = table_columns(database, "PostProcessingEvents");
    if (!event_columns)
        return std::unexpected(event_columns.error());
    // An empty set means there is no such table, and altering it would fail.
    if (!event_columns->empty() && !event_columns->contains("profile_id"))
        return sql_execute(database, "ALTER TABLE PostProcessingEvents ADD COLUMN profile_id INTEGER");
    return {};
}

// True when the file already has every table, column, index and trigger the
// migration makes: the common case, answered by reads alone, so that opening
// an up-to-date file never takes the write lock.
bool schema_is_current(SqliteDatabase& database)
{
    // A failed read also answers false; the migration then runs and reports the error if it
    // persists.
    auto columns = table_columns(database, "Transcriptions");
    if (!columns || columns->empty())
        return false;
    for (auto const& column : transcription_migrations)
        if (!columns->contains(std::string(column.name)))
            return false;
    auto event_columns = table_columns(database, "PostProcessingEvents");
    if (!event_columns || !event_columns->contains("profile_id"))
        return false;
    auto recordings = table_columns(database, "AudioRecordings");
    if (!recordings || recordings->empty())
        return false;
    // Ties the seven placeholders in the query to the two lists, 3 indexes and 4 search objects.
    // Adding a name to either stops the build until the query is extended.
    static_assert(index_names.size() + search_index_objects.size() == 7);
    auto statement = database.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name IN (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!statement)
        return false;
    SqliteBinder binder(*statement);
    for (auto name : index_names)
        binder << name;
    for (auto name : search_index_objects)
        binder << name;
    auto stepped = statement->step();
    // One missing index gives 6 instead of 7 and so a migration. Binding errors are collected in
    // the binder and looked at only here.
    return binder.result() && stepped && *stepped == StepResult::Row
        && statement->column_int64(0) == static_cast<int64_t>(index_names.size() + search_index_objects.size());
}

// Every step in one transaction: a fresh file costs one sync, and a step
// that fails leaves the file as it was, to be migrated whole next time.
std::expected<void, std::string> migrate(SqliteDatabase& database)
{
    if (schema_is_current(database))
        return {};
    // Another connection may have migrated the file since the check. That does no harm: the CREATE
    // statements skip what exists, and the columns are read again inside the transaction.
    auto transaction = SqliteTransaction::begin(database);
    if (!transaction)
        return std::unexpected(transaction.error());
    // The batch holds several statements, so it cannot go through sql_execute, which prepares and
    // runs a single one.
    if (auto created = database.execute(schema_batch); !created)
        return created;
    if (auto added = add_missing_columns(database); !added)
        return added;
    // The indexes come after the columns because an older file may have gained sync_id only a
    // moment ago.
    for (auto statement : index_statements) {
        if (auto created = sql_execute(database, statement); !created)
            return created;
    }
    if (auto created = create_search_index(database); !created)
        return created;
    // Every earlier return leaves the transaction uncommitted, which is what undoes a
    // half-finished migration.
    return transaction->commit();
}

}

std::expected<void, std::string> sql_execute(SqliteDatabase& database, std::string_view sql)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return std::unexpected(statement.error());
    return statement->run();
}

std::expected<std::set<std::string>, std::string> table_columns(SqliteDatabase& database, std::string_view table)
{
    // The table name comes from this file only; PRAGMA takes no parameters.
    auto statement = database.prepare("PRAGMA table_info(" + std::string(table) + ")");
    if (!statement)
        return std::unexpected(statement.error());
    std::set<std::string> names;
    // Each step yields one column of the table. An unknown table gives no rows rather than an
    // error, so the loop ends at once with an empty set.
    while (true) {
        auto stepped = statement->step();
        if (!stepped)
            return std::unexpected(stepped.error());
        if (*stepped == StepResult::Done)
            return names;
        // In the rows of table_info, column 0 is the position and column 1 the name.
        names.emplace(statement->column_text(1));
    }
}

std::expected<SqliteDatabase, std::string> history_open_and_migrate(HistoryContext const& context)
{
    fs::path path = history_db_path(context);
    // This must come before the open, which creates the file: after that the copy would always
    // find a database in place and do nothing.
    if (auto copied = copy_legacy_database(context.env, path); !copied)
        return std::unexpected(copied.error());
    // Still needed after the copy step, which returns without making the folder when there is
    // nothing to copy.
    if (auto created = common::create_private_dirs(path.parent_path()); !created)
        return std::unexpected(created.error());
    auto database = SqliteDatabase::open(path);
    if (!database)
        return database;
    if (auto migrated = migrate(*database); !migrated)
        return std::unexpected(migrated.error());
    return database;
}

}
