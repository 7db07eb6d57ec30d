/*
 * Runs history inserts, sync updates and the kill switch against a fixture database, then reads
 * the tables back with raw SQL. Rows are compared as text, so an SQL NULL shows as "NULL" and a
 * REAL keeps its decimal point, as in "3.0". Records start from HistoryFixture::dictation, and a
 * test then sets just the fields it is about. Where the returned result is itself under test,
 * history_insert_transcription is called directly instead of through fixture.insert.
 */
#include "history/history_purge.h"
#include "history/history_records.h"
#include "support/history_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;
using murmaline::testing::utc;

namespace {

using Rows = std::vector<std::vector<std::string>>;

}

TEST(HistoryInsert, DefaultsAndStoredForms)
{
    HistoryFixture fixture;
    auto record = HistoryFixture::dictation("hello", "2024-03-01 08:05:09");
    // Timestamps are stored in whole seconds, cut and not rounded: 08:05:09.750 must come back as
    // 08:05:09, not 08:05:10.
    record.timestamp += std::chrono::milliseconds(750);
    int64_t id = fixture.insert(record);
    EXPECT_GT(id, 0);
    // The insertion time differs from run to run, so created_at is checked by its type and not by
    // its value.
    EXPECT_EQ(fixture.rows("SELECT audio_recording_id, profile_id, duration_seconds, transcribed_text, stt_model_used, timestamp, "
                           "transcription_latency_seconds, windows_username, sync_id, sync_status, sync_has_audio, transcription_status, "
                           "transcription_error, typeof(created_at) FROM Transcriptions"),
        (Rows { { "NULL", "NULL", "2.5", "hello", "unknown", "2024-03-01 08:05:09", "NULL", "NULL", "NULL", "local", "NULL", "completed", "NULL", "text" } }));
    // Without an audio path no recording row is made, which is why audio_recording_id is NULL
    // above.
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM AudioRecordings"), "0");

    auto full = HistoryFixture::dictation("full", "2024-03-01 09:00:00");
    full.profile_id = -7;
    full.transcription_latency_seconds = 1.25;
    full.stt_model_used = "model-x";
    full.sync_id = "s-1";
    full.sync_status = "cloud";
    // An explicit false is stored as 0, while the unset value in the first record became NULL, so
    // the two stay distinguishable.
    full.sync_has_audio = false;
    full.transcription_status = "failed";
    full.transcription_error = "boom";
    int64_t second = fixture.insert(full);
    EXPECT_EQ(second, id + 1);
    EXPECT_EQ(fixture.rows("SELECT profile_id, transcription_latency_seconds, stt_model_used, sync_id, sync_status, sync_has_audio, "
                           "transcription_status, transcription_error FROM Transcriptions WHERE id = "
            + std::to_string(second)),
        (Rows { { "-7", "1.25", "model-x", "s-1", "cloud", "0", "failed", "boom" } }));
}

TEST(HistoryInsert, SameAudioPathSharesOneRecordingAndCorrectsOnlyAMissingDuration)
{
    struct Case {
        double first;
        double second;
        std::string kept;
    };
    // The first insert creates the recording row and the second finds it by path. A stored
    // duration of zero or less counts as absent and takes the later value, so -1.0 then 3.0 gives
    // 3.0, while 2.0 then 5.0 stays 2.0.
    for (auto const& test : std::vector<Case> { { 0.0, 3.0, "3.0" }, { -1.0, 3.0, "3.0" }, { 2.0, 5.0, "2.0" }, { 0.0, 0.0, "0.0" } }) {
        // A new database for each case makes the recording id 1 every time.
        HistoryFixture fixture;
        auto path = fixture.make_recording("a.ogg").string();
        auto first = HistoryFixture::dictation("one", "2024-03-01 08:00:00");
        first.audio_path = path;
        first.duration_seconds = test.first;
        auto second = HistoryFixture::dictation("two", "2024-03-01 08:01:00");
        second.audio_path = path;
        second.duration_seconds = test.second;
        fixture.insert(first);
        fixture.insert(second);
        // Only the duration may be corrected; timestamp_start stays at the first record's
        // 08:00:00.
        EXPECT_EQ(fixture.rows("SELECT id, file_path, timestamp_start, duration_seconds FROM AudioRecordings"),
            (Rows { { "1", path, "2024-03-01 08:00:00", test.kept } }))
            << test.first << " then " << test.second;
        EXPECT_EQ(fixture.rows("SELECT audio_recording_id FROM Transcriptions ORDER BY id"), (Rows { { "1" }, { "1" } }));
    }
}

TEST(HistoryInsert, DuplicateSyncIdFailsAndLeavesNoOrphanRecording)
{
    HistoryFixture fixture;
    auto first = HistoryFixture::dictation("one", "2024-03-01 08:00:00");
    first.sync_id = "same";
    fixture.insert(first);
    auto second = HistoryFixture::dictation("two", "2024-03-01 08:01:00");
    second.sync_id = "same";
    // The audio path makes this insert need a recording row as well, so the count of 0 below shows
    // that the failed insert left none behind.
    second.audio_path = fixture.make_recording("b.ogg").string();
    auto id = history_insert_transcription(fixture.context(), second);
    ASSERT_FALSE(id);
    EXPECT_NE(id.error().find("UNIQUE constraint failed: Transcriptions.sync_id"), std::string::npos) << id.error();
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "1");
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM AudioRecordings"), "0");
}

TEST(HistoryInsert, NonFiniteDurationIsStoredAsZero)
{
    HistoryFixture fixture;
    // SQLite turns a bound NaN into NULL, which the NOT NULL duration_seconds of AudioRecordings
    // would refuse, so the value has to be replaced before it is bound.
    for (double duration : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        auto record = HistoryFixture::dictation("odd", "2024-03-01 08:00:00");
        record.duration_seconds = duration;
        // Different file names keep the two records from sharing one recording row.
        record.audio_path = fixture.make_recording(std::isnan(duration) ? "nan.ogg" : "inf.ogg").string();
        fixture.insert(record);
    }
    EXPECT_EQ(fixture.rows("SELECT duration_seconds FROM Transcriptions"), (Rows { { "0.0" }, { "0.0" } }));
    EXPECT_EQ(fixture.rows("SELECT duration_seconds FROM AudioRecordings"), (Rows { { "0.0" }, { "0.0" } }));
}

TEST(HistoryInsert, KillSwitchTouchesNothing)
{
    HistoryFixture fixture;
    fixture.env().set("MURMALINE_HISTORY_DISABLE", "yes");
    auto id = history_insert_transcription(fixture.context(), HistoryFixture::dictation("x", "2024-03-01 08:00:00"));
    ASSERT_TRUE(id);
    // With history disabled an insert still succeeds, and id 0 tells the caller that no row was
    // written.
    EXPECT_EQ(*id, 0);
    EXPECT_TRUE(history_purge_before(fixture.context(), std::chrono::sys_seconds(std::chrono::seconds(2'000'000'000))));
    EXPECT_TRUE(history_update_sync_status(fixture.context(), { 1, "cloud", "s", {}, {}, {} }));
    // Opening the database would create this file, so its absence covers the insert, the purge and
    // the sync update together.
    EXPECT_FALSE(std::filesystem::exists(fixture.db_path()));
}

TEST(HistorySyncStatus, AbsentValuesKeepWhatIsStored)
{
    HistoryFixture fixture;
    auto record = HistoryFixture::dictation("x", "2024-03-01 08:00:00");
    record.sync_id = "old-id";
    record.sync_expires_at = "2024-04-01T00:00:00Z";
    record.sync_source_device_id = "dev-a";
    record.sync_has_audio = true;
    int64_t id = fixture.insert(record);

    // The status is written each time, whereas a nullopt leaves its column as it was.
    ASSERT_TRUE(history_update_sync_status(fixture.context(), { id, "error", std::nullopt, std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_EQ(fixture.rows("SELECT sync_status, sync_id, sync_expires_at, sync_source_device_id, sync_has_audio FROM Transcriptions"),
        (Rows { { "error", "old-id", "2024-04-01T00:00:00Z", "dev-a", "1" } }));
    // Here false is a value and not an absence, so sync_has_audio goes from 1 to 0.
    ASSERT_TRUE(history_update_sync_status(fixture.context(), { id, "cloud", "new-id", "2025-01-01T00:00:00Z", "dev-b", false }));
    EXPECT_EQ(fixture.rows("SELECT sync_status, sync_id, sync_expires_at, sync_source_device_id, sync_has_audio FROM Transcriptions"),
        (Rows { { "cloud", "new-id", "2025-01-01T00:00:00Z", "dev-b", "0" } }));
    // An id that matches no row is not an error.
    EXPECT_TRUE(history_update_sync_status(fixture.context(), { id + 100, "cloud", std::nullopt, std::nullopt, std::nullopt, std::nullopt }));
}
