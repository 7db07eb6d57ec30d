#include "history/history_schema.h"
#include "support/history_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// name, declared type, not null, default, primary key.
Rows columns(HistoryFixture const& fixture, std::string const& table)
{
    Rows result;
    for (auto& row : fixture.rows("PRAGMA table_info(" + table + ")"))
        result.push_back({ row[1], row[2], row[3], row[4], row[5] });
    return result;
}

Rows indexes(HistoryFixture const& fixture)
{
    // SQLite makes sqlite_autoindex entries itself for UNIQUE constraints, such as one on
    // file_path, so they are left out. Sorting by name makes the result independent of creation
    // order.
    return fixture.rows("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
}

int schema_version(HistoryFixture const& fixture)
{
    // SQLite raises this counter whenever the schema changes, so an equal value before and after
    // an open proves that no table, column or index was added.
    return std::stoi(fixture.scalar("PRAGMA schema_version"));
}

void open_or_fail(HistoryFixture const& fixture)
{
    // ASSERT_TRUE returns from this helper only. The calling test is marked as failed but carries
    // on with its next line.
    auto database = history_open_and_migrate(fixture.context());
    ASSERT_TRUE(database) << database.error();
}

// The column layout of a newly created Transcriptions table, in order. A migrated table has the
// same 28 columns in another order, so it is compared by name instead. The id shows "0" for not
// null because SQLite reports just a declared NOT NULL there, even for a primary key.
Rows const expected_transcriptions = {
    { "id", "INTEGER", "0", "NULL", "1" },
    { "audio_recording_id", "INTEGER", "0", "NULL", "0" },
    { "profile_id", "INTEGER", "0", "NULL", "0" },
    { "duration_seconds", "REAL", "0", "NULL", "0" },
    { "transcribed_text", "TEXT", "0", "NULL", "0" },
    { "report_markdown", "TEXT", "0", "NULL", "0" },
    { "report_plain_text", "TEXT", "0", "NULL", "0" },
    { "report_html", "TEXT", "0", "NULL", "0" },
    { "artifact_type", "TEXT", "0", "NULL", "0" },
    { "report_type", "TEXT", "0", "NULL", "0" },
    { "primary_stt_text", "TEXT", "0", "NULL", "0" },
    { "secondary_stt_text", "TEXT", "0", "NULL", "0" },
    { "stt_model_used", "TEXT", "1", "NULL", "0" },
    { "timestamp", "TIMESTAMP", "1", "NULL", "0" },
    { "transcription_latency_seconds", "REAL", "0", "NULL", "0" },
    { "windows_username", "TEXT", "0", "NULL", "0" },
    { "stt_prompt", "TEXT", "0", "NULL", "0" },
    { "post_treatment_prompt", "TEXT", "0", "NULL", "0" },
    { "post_treatment_result", "TEXT", "0", "NULL", "0" },
    { "expected_transcription", "TEXT", "0", "NULL", "0" },
    { "sync_id", "TEXT", "0", "NULL", "0" },
    { "sync_status", "TEXT", "0", "NULL", "0" },
    { "sync_expires_at", "TEXT", "0", "NULL", "0" },
    { "sync_source_device_id", "TEXT", "0", "NULL", "0" },
    { "sync_has_audio", "INTEGER", "0", "NULL", "0" },
    { "transcription_status", "TEXT", "1", "'completed'", "0" },
    { "transcription_error", "TEXT", "0", "NULL", "0" },
    { "created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0" },
};

}

TEST(HistorySchema, FreshDatabaseHasTheExactTablesIndexesAndModes)
{
    HistoryFixture fixture;
    open_or_fail(fixture);

    EXPECT_EQ(columns(fixture, "AudioRecordings"), (Rows {
                                                       { "id", "INTEGER", "0", "NULL", "1" },
                                                       { "file_path", "TEXT", "1", "NULL", "0" },
                                                       { "timestamp_start", "TIMESTAMP", "1", "NULL", "0" },
                                                       { "duration_seconds", "REAL", "1", "NULL", "0" },
                                                       { "created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0" },
                                                   }));
    EXPECT_EQ(columns(fixture, "Transcriptions"), expected_transcriptions);
    EXPECT_EQ(columns(fixture, "PostProcessingEvents"), (Rows {
                                                            { "id", "INTEGER", "0", "NULL", "1" },
                                                            { "profile_id", "INTEGER", "0", "NULL", "0" },
                                                            { "original_text", "TEXT", "0", "NULL", "0" },
                                                            { "revised_text", "TEXT", "0", "NULL", "0" },
                                                            { "llm_model_used", "TEXT", "0", "NULL", "0" },
                                                            { "timestamp", "TIMESTAMP", "1", "NULL", "0" },
                                                            { "created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0" },
                                                        }));
    EXPECT_EQ(fixture.rows("SELECT \"table\", \"to\", \"from\", on_delete FROM pragma_foreign_key_list('Transcriptions')"),
        (Rows { { "AudioRecordings", "id", "audio_recording_id", "SET NULL" } }));
    EXPECT_EQ(indexes(fixture), (Rows {
                                    { "idx_transcriptions_audio_recording_id", "Transcriptions", "CREATE INDEX idx_transcriptions_audio_recording_id ON Transcriptions(audio_recording_id)" },
                                    { "idx_transcriptions_sync_id", "Transcriptions", "CREATE UNIQUE INDEX idx_transcriptions_sync_id ON Transcriptions(sync_id)" },
                                    { "idx_transcriptions_timestamp", "Transcriptions", "CREATE INDEX idx_transcriptions_timestamp ON Transcriptions(timestamp)" },
                                }));
    // The search index and its triggers are the only other objects.
    EXPECT_EQ(fixture.rows("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'table') AND name NOT LIKE 'TranscriptionsSearch_%' "
                           "AND name NOT IN ('AudioRecordings', 'Transcriptions', 'PostProcessingEvents', 'sqlite_sequence') ORDER BY name"),
        (Rows { { "table", "TranscriptionsSearch" }, { "trigger", "transcriptions_search_delete" }, { "trigger", "transcriptions_search_insert" },
            { "trigger", "transcriptions_search_update" } }));
    EXPECT_EQ(murmaline::testing::file_mode(fixture.db_path()), 0600u);
    EXPECT_EQ(murmaline::testing::file_mode(fixture.db_path().parent_path()), 0700u);

    // Reopening changes nothing: no ALTER, no new index.
    int version = schema_version(fixture);
    open_or_fail(fixture);
    open_or_fail(fixture);
    EXPECT_EQ(schema_version(fixture), version);
}

TEST(HistorySchema, EveryConnectionEnforcesForeignKeysAndWaitsWhenBusy)
{
    HistoryFixture fixture;
    // Foreign key enforcement and the busy timeout belong to a connection and are not stored in
    // the file, so both are asked of the connection that the code under test returned.
    auto database = history_open_and_migrate(fixture.context());
    ASSERT_TRUE(database);
    auto statement = database->prepare("PRAGMA foreign_keys");
    ASSERT_TRUE(statement);
    ASSERT_EQ(statement->step(), StepResult::Row);
    EXPECT_EQ(statement->column_int64(0), 1);
    auto busy = database->prepare("PRAGMA busy_timeout");
    ASSERT_TRUE(busy);
    ASSERT_EQ(busy->step(), StepResult::Row);
    // The timeout is in milliseconds: a locked database is retried for up to five seconds before
    // SQLite reports it as busy.
    EXPECT_EQ(busy->column_int64(0), 5000);

    auto refused = sql_execute(*database, "INSERT INTO Transcriptions (audio_recording_id, stt_model_used, timestamp) VALUES (42, 'm', '2024-01-01 00:00:00')");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("FOREIGN KEY constraint failed"), std::string::npos);
}

TEST(HistorySchema, LegacyDatabaseMigratesInOrderWithTheDurationBackFill)
{
    HistoryFixture fixture;
    // The old tables are written before the first open, so the folder has to be made by hand here.
    std::filesystem::create_directories(fixture.db_path().parent_path());
    // An older schema: Transcriptions has neither duration_seconds nor the sync and report
    // columns, and PostProcessingEvents has no profile_id. One transcription is linked to a
    // recording of 4.5 seconds and the other has no recording, which gives the back-fill one row
    // to fill and one to leave.
    fixture.execute(R"(
        CREATE TABLE AudioRecordings (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL UNIQUE,
            timestamp_start TIMESTAMP NOT NULL, duration_seconds REAL NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE Transcriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, audio_recording_id INTEGER, transcribed_text TEXT,
            stt_model_used TEXT NOT NULL, timestamp TIMESTAMP NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
            FOREIGN KEY (audio_recording_id) REFERENCES AudioRecordings(id) ON DELETE SET NULL);
        CREATE TABLE PostProcessingEvents (id INTEGER PRIMARY KEY AUTOINCREMENT, original_text TEXT, revised_text TEXT,
            llm_model_used TEXT, timestamp TIMESTAMP NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
        INSERT INTO AudioRecordings (file_path, timestamp_start, duration_seconds) VALUES ('/r/a.ogg', '2023-01-01 10:00:00', 4.5);
        INSERT INTO Transcriptions (audio_recording_id, transcribed_text, stt_model_used, timestamp) VALUES (1, 'linked', 'm', '2023-01-01 10:00:05');
        INSERT INTO Transcriptions (audio_recording_id, transcribed_text, stt_model_used, timestamp) VALUES (NULL, 'alone', 'm', '2023-01-01 11:00:00');
    )");
    open_or_fail(fixture);

    // The old columns keep their place; the added ones follow in migration order.
    std::vector<std::string> names;
    // SQLite appends added columns at the end, so created_at stays sixth and the 22 new ones come
    // after it. The list therefore also pins the order of the migration steps.
    for (auto const& column : columns(fixture, "Transcriptions"))
        names.push_back(column[0]);
    EXPECT_EQ(names, (std::vector<std::string> { "id", "audio_recording_id", "transcribed_text", "stt_model_used", "timestamp", "created_at",
                         "windows_username", "stt_prompt", "post_treatment_prompt", "post_treatment_result", "expected_transcription", "sync_id",
                         "sync_status", "sync_expires_at", "sync_source_device_id", "sync_has_audio", "transcription_status", "transcription_error",
                         "primary_stt_text", "secondary_stt_text", "profile_id", "transcription_latency_seconds", "duration_seconds",
                         "report_markdown", "report_plain_text", "report_html", "artifact_type", "report_type" }));
    // The linked row takes 4.5 from its recording, while the other has no source and stays NULL.
    // Both old rows get "completed" from the column's default, which SQLite requires when a NOT
    // NULL column is added. Without such a default sync_status stays NULL, unlike the "local" that
    // a fresh insert stores.
    EXPECT_EQ(fixture.rows("SELECT transcribed_text, duration_seconds, transcription_status, sync_status FROM Transcriptions ORDER BY id"),
        (Rows { { "linked", "4.5", "completed", "NULL" }, { "alone", "NULL", "completed", "NULL" } }));
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM pragma_table_info('PostProcessingEvents') WHERE name = 'profile_id'"), "1");
    // The same number of indexes as in a new database, although the old tables came without the
    // three named ones.
    EXPECT_EQ(indexes(fixture).size(), 3u);

    int version = schema_version(fixture);
    open_or_fail(fixture);
    EXPECT_EQ(schema_version(fixture), version);
    // A second open must not disturb the filled durations, and the row without a recording remains
    // NULL.
    EXPECT_EQ(fixture.rows("SELECT duration_seconds FROM Transcriptions ORDER BY id"), (Rows { { "4.5" }, { "NULL" } }));
}

TEST(HistorySchema, LegacyFileIsCopiedOnlyWhileThereIsNoDatabase)
{
    HistoryFixture fixture;
    // A second fixture plays the old location, so the file to be copied is a real history database
    // with one row.
    HistoryFixture legacy;
    legacy.insert(HistoryFixture::dictation("from the old place", "2023-05-01 08:00:00"));
    // The variable has to be set before the first open, because the copy is made only while the
    // fixture has no database of its own.
    fixture.env().set("MURMALINE_HISTORY_LEGACY_DB_PATH", legacy.db_path().string());

    open_or_fail(fixture);
    EXPECT_EQ(fixture.scalar("SELECT transcribed_text FROM Transcriptions"), "from the old place");
    // The copied file ends up with the same owner-only mode as a newly created one.
    EXPECT_EQ(murmaline::testing::file_mode(fixture.db_path()), 0600u);

    // Once the database exists the variable is ignored.
    legacy.insert(HistoryFixture::dictation("later", "2023-05-02 08:00:00"));
    // The old database now has two rows. A second copy would raise the count here to 2, so 1 shows
    // that the existing file was kept.
    open_or_fail(fixture);
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "1");
}

TEST(HistorySchema, BlankOrMissingLegacyPathIsSkipped)
{
    // One value is nothing but spaces and the other names a file that does not exist. Both must
    // lead to an ordinary empty database and not to an error.
    for (std::string value : { "   ", "/nonexistent/legacy.db" }) {
        HistoryFixture fixture;
        fixture.env().set("MURMALINE_HISTORY_LEGACY_DB_PATH", value);
        open_or_fail(fixture);
        EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "0") << value;
    }
}

TEST(HistorySchema, LegacyPathThatIsNoRegularFileIsIgnoredWithAWarning)
{
    for (std::string kind : { "folder", "device" }) {
        SCOPED_TRACE(kind);
        HistoryFixture fixture;
        std::filesystem::path legacy = fixture.dir() / "legacy-folder";
        if (kind == "folder")
            std::filesystem::create_directories(legacy);
        else
            legacy = "/dev/null";
        fixture.env().set("MURMALINE_HISTORY_LEGACY_DB_PATH", legacy.string());
        murmaline::testing::LogCapture log;
        open_or_fail(fixture);
        fixture.insert(HistoryFixture::dictation("kept", "2023-05-01 08:00:00"));
        EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "1");
        EXPECT_TRUE(log.contains(logging::Level::Warn, "app_lib::history",
            "Ignoring MURMALINE_HISTORY_LEGACY_DB_PATH " + legacy.string() + ": not a regular file"))
            << ::testing::PrintToString(log.lines());
        open_or_fail(fixture);
    }
}

TEST(HistorySchema, OpenFailureIsTheErrorText)
{
    HistoryFixture fixture;
    // The database's folder is a file.
    murmaline::testing::write_text_file(fixture.dir() / "blocker", "x");
    // A regular file stands where the folder should be, so the folder cannot be created. Unlike a
    // permission bit, this also stops a test run as root.
    fixture.env().set("MURMALINE_HISTORY_DB_PATH", (fixture.dir() / "blocker" / "history.db").string());
    auto database = history_open_and_migrate(fixture.context());
    ASSERT_FALSE(database);
    // The wording depends on the failure, so the test asks just for a text that is not empty.
    EXPECT_FALSE(database.error().empty());
}

TEST(HistorySchema, FailedMigrationLeavesTheFileAsItWas)
{
    HistoryFixture fixture;
    std::filesystem::create_directories(fixture.db_path().parent_path());
    // Two rows share a sync id: the unique index, made after the columns are
    // added, cannot be created.
    fixture.execute(R"(
        CREATE TABLE Transcriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, audio_recording_id INTEGER, transcribed_text TEXT,
            stt_model_used TEXT NOT NULL, timestamp TIMESTAMP NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, sync_id TEXT);
        INSERT INTO Transcriptions (transcribed_text, stt_model_used, timestamp, sync_id) VALUES ('a', 'm', '2023-01-01 10:00:00', 'same');
        INSERT INTO Transcriptions (transcribed_text, stt_model_used, timestamp, sync_id) VALUES ('b', 'm', '2023-01-01 11:00:00', 'same');
    )");
    auto before = columns(fixture, "Transcriptions");
    auto failed = history_open_and_migrate(fixture.context());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("UNIQUE"), std::string::npos) << failed.error();
    EXPECT_EQ(columns(fixture, "Transcriptions"), before);
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name <> 'Transcriptions' AND name <> 'sqlite_sequence'"), "0");

    fixture.execute("UPDATE Transcriptions SET sync_id = 'other' WHERE id = 2");
    open_or_fail(fixture);
    EXPECT_EQ(columns(fixture, "Transcriptions").size(), expected_transcriptions.size());
}

TEST(HistorySchema, UpToDateFileOpensWhileAnotherConnectionWrites)
{
    HistoryFixture fixture;
    open_or_fail(fixture);
    auto writer = fixture.raw();
    ASSERT_TRUE(writer.execute("BEGIN IMMEDIATE"));
    // No write lock is needed, so there is no wait for the busy time-out.
    auto started = std::chrono::steady_clock::now();
    open_or_fail(fixture);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_TRUE(writer.execute("ROLLBACK"));
}
