/*
 * Checks which rows and files a purge removes, both when called with a cutoff and when retention
 * derives the cutoff from the test clock. Each test builds a small history with fixed timestamps,
 * purges it, and compares the remaining rows with the files left on disk. Files follow stricter
 * rules than rows: a recording is deleted only when no remaining row uses it and its path lies
 * plainly inside the recordings folder.
 */
#include "history/history_purge.h"
#include "history/history_retention.h"
#include "history/history_schema.h"
#include "support/history_fixture.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;
using murmaline::testing::utc;

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

int64_t insert_with_audio(HistoryFixture& fixture, std::string const& text, std::string const& time, fs::path const& audio)
{
    auto record = HistoryFixture::dictation(text, time);
    record.audio_path = audio.string();
    return fixture.insert(record);
}

}

TEST(HistoryPurge, RetentionOfZeroDaysRemovesEveryEarlierRow)
{
    HistoryFixture fixture;
    // The clock takes milliseconds since the epoch, so the readable UTC time is converted. Setting
    // it fixes the moment from which retention counts back.
    fixture.clock().set_wall_ms(std::chrono::duration_cast<std::chrono::milliseconds>(utc("2024-06-01 12:00:00").time_since_epoch()).count());
    auto old_audio = fixture.make_recording("old.ogg");
    insert_with_audio(fixture, "old", "2024-05-01 00:00:00", old_audio);
    fixture.insert(HistoryFixture::dictation("just before", "2024-06-01 11:59:59"));
    fixture.insert(HistoryFixture::dictation("now", "2024-06-01 12:00:00"));
    fixture.execute("INSERT INTO PostProcessingEvents (timestamp) VALUES ('2024-01-01 00:00:00'), ('2024-07-01 00:00:00')");

    // Zero days puts the cutoff at the present, 12:00:00. The row of 11:59:59 goes, while the row
    // stamped exactly at the cutoff stays, so the comparison is strictly "earlier than". The
    // post-processing event of January goes by the same rule and the one of July stays.
    apply_history_retention(fixture.context(), { true, true, 0 });

    EXPECT_EQ(fixture.rows("SELECT transcribed_text FROM Transcriptions"), (Rows { { "now" } }));
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM AudioRecordings"), "0");
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM PostProcessingEvents"), "1");
    EXPECT_FALSE(fs::exists(old_audio));
}

TEST(HistoryPurge, RetentionKeepsRecentRowsAndSkipsWhenOffOrAbsent)
{
    HistoryFixture fixture;
    fixture.clock().set_wall_ms(std::chrono::duration_cast<std::chrono::milliseconds>(utc("2024-06-30 00:00:00").time_since_epoch()).count());
    fixture.insert(HistoryFixture::dictation("two months", "2024-04-30 00:00:00"));
    fixture.insert(HistoryFixture::dictation("a week", "2024-06-23 00:00:00"));

    // One day would remove both rows, so the count of 2 shows that the false first setting
    // prevented the purge. A missing number of days means keeping everything, unlike 0.
    apply_history_retention(fixture.context(), { false, true, 1 });
    apply_history_retention(fixture.context(), { true, true, std::nullopt });
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "2");

    // Thirty days before 2024-06-30 is 2024-05-31, which lies between the two rows.
    apply_history_retention(fixture.context(), { true, true, 30 });
    EXPECT_EQ(fixture.rows("SELECT transcribed_text FROM Transcriptions"), (Rows { { "a week" } }));

    // A retention reaching before year 1 purges nothing and does not fail.
    apply_history_retention(fixture.context(), { true, true, std::numeric_limits<uint32_t>::max() });
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "1");
    // 800,000 days are about 2190 years, which from 2024 reaches before year 1, so there is no
    // cutoff. 700,000 days are about 1916 years and still give a valid date.
    EXPECT_FALSE(retention_cutoff(fixture.clock().wall_now(), 800'000));
    EXPECT_TRUE(retention_cutoff(fixture.clock().wall_now(), 700'000));
}

TEST(HistoryPurge, SharedRecordingStaysAndFilesOutsideTheFolderAreKept)
{
    HistoryFixture fixture;
    auto shared = fixture.make_recording("shared.ogg");
    auto outside = fixture.make_file(fixture.dir() / "elsewhere" / "x.ogg");
    fixture.make_recording("dotted.ogg");
    // This path leads back into the recordings folder, but by way of "..". Its row is purged while
    // the file stays, so such a path does not count as being inside.
    auto dotted = fixture.recordings() / ".." / "audio_records" / "dotted.ogg";
    insert_with_audio(fixture, "old shared", "2024-01-01 00:00:00", shared);
    insert_with_audio(fixture, "new shared", "2024-09-01 00:00:00", shared);
    insert_with_audio(fixture, "old outside", "2024-01-01 00:00:00", outside);
    insert_with_audio(fixture, "old dotted", "2024-01-01 00:00:00", dotted);

    ASSERT_TRUE(history_purge_before(fixture.context(), std::chrono::floor<std::chrono::seconds>(utc("2024-06-01 00:00:00"))));

    EXPECT_EQ(fixture.rows("SELECT transcribed_text FROM Transcriptions"), (Rows { { "new shared" } }));
    // Only the shared recording keeps its row, because the row from September still uses it.
    EXPECT_EQ(fixture.rows("SELECT file_path FROM AudioRecordings"), (Rows { { shared.string() } }));
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(fixture.recordings() / "dotted.ogg"));
}

TEST(HistoryPurge, FailingStatementDeletesNoRowAndNoFile)
{
    HistoryFixture fixture;
    auto audio = fixture.make_recording("a.ogg");
    insert_with_audio(fixture, "old", "2024-01-01 00:00:00", audio);
    // The last of the purge's statements fails.
    fixture.execute("CREATE TRIGGER refuse BEFORE DELETE ON AudioRecordings BEGIN SELECT RAISE(ABORT, 'refused by test'); END");

    // The cutoff of 2,000,000,000 seconds lies in 2033, so the row of 2024 is due for removal and
    // only the trigger prevents it.
    auto purged = history_purge_before(fixture.context(), std::chrono::sys_seconds(std::chrono::seconds(2'000'000'000)));
    ASSERT_FALSE(purged);
    EXPECT_NE(purged.error().find("refused by test"), std::string::npos);
    EXPECT_TRUE(fs::exists(audio));
    // The transcription was deleted before the failing statement, so finding it here shows that
    // the whole purge was rolled back.
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "1");
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM AudioRecordings"), "1");
}

TEST(HistoryPurge, QueryFilePathsTrimsAndSkipsBlankAndNonText)
{
    HistoryFixture fixture;
    auto database = history_open_and_migrate(fixture.context());
    ASSERT_TRUE(database);
    // One row per kind of value: padded text is trimmed, blank text and the blob are skipped, and
    // the number 5 comes back as the text "5".
    ASSERT_TRUE(database->execute("INSERT INTO AudioRecordings (file_path, timestamp_start, duration_seconds) VALUES "
                                  "('  /a.ogg  ', 't', 1), ('   ', 't', 1), (X'2F62', 't', 1), (5, 't', 1)"));
    // The second SELECT adds a NULL to the result without storing one in the table. It must be
    // skipped too.
    auto paths = query_file_paths(*database, "SELECT file_path FROM AudioRecordings UNION ALL SELECT NULL");
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (std::vector<std::string> { "/a.ogg", "5" }));
}
