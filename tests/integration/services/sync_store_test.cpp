/*
 * Runs the sync store's pull writer and its demotion function against a real history database made
 * by the fixture, and reads the results back with plain SQL. A test seeds rows, opens a writer on
 * the fixture's context, writes decoded items and then ends the pull with finish() or
 * demote_unseen(). Rows are matched by sync_id, and sync_status decides which of them a demotion
 * may touch. Two tests call demote_cloud_rows_to_local directly with a list of ids to keep.
 */
#include "history/history_records.h"
#include "services/sync_store.h"
#include "support/history_fixture.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::services;
using murmaline::testing::HistoryFixture;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Goes through the real decoder instead of filling a PulledItem by hand, so the tests also cover
// its conversions: created_at 2024-05-01T08:00:00Z is stored as "2024-05-01 08:00:00" and the
// whole number 3 as "3.0". The result is dereferenced unchecked, so the JSON built here has to
// stay decodable.
PulledItem item(std::string id, std::string text)
{
    auto decoded = decode_pulled_item(Json { { "id", std::move(id) }, { "created_at", "2024-05-01T08:00:00Z" }, { "content", { { "text", std::move(text) } } },
                                          { "metadata", { { "profile_id", 5 }, { "duration_seconds", 3 } } }, { "has_audio_stored", false } },
        {});
    return *decoded;
}

// Profile 1 and user "me" differ from what item() carries (profile 5, no user), which lets a test
// tell kept columns from overwritten ones.
void insert_cloud_row(HistoryFixture& fixture, std::string const& sync_id, std::string const& status = "cloud")
{
    auto record = HistoryFixture::dictation("local " + sync_id, "2024-01-01 00:00:00");
    record.sync_id = sync_id;
    record.sync_status = status;
    record.profile_id = 1;
    record.windows_username = "me";
    fixture.insert(record);
}

}

TEST(SyncStore, InsertsThenUpdatesBySyncId)
{
    HistoryFixture fixture;
    insert_cloud_row(fixture, "known");
    auto writer = SyncPullWriter::open(fixture.context());
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE((*writer)->write(item("new", "first")));
    // The same id a second time must update the row just inserted, so the final table holds two
    // rows and not three.
    ASSERT_TRUE((*writer)->write(item("new", "second")));
    ASSERT_TRUE((*writer)->write(item("known", "from the service")));
    ASSERT_TRUE((*writer)->finish());

    // The known row takes text, duration and timestamp from the item but keeps profile 1 and user
    // "me". Only the inserted row gets the item's profile 5.
    EXPECT_EQ(fixture.rows("SELECT sync_id, transcribed_text, profile_id, duration_seconds, timestamp, sync_status, sync_has_audio, windows_username, "
                           "audio_recording_id, transcription_latency_seconds, transcription_status, stt_model_used FROM Transcriptions ORDER BY id"),
        (Rows {
            { "known", "from the service", "1", "3.0", "2024-05-01 08:00:00", "cloud", "0", "me", "NULL", "NULL", "completed", "unknown" },
            { "new", "second", "5", "3.0", "2024-05-01 08:00:00", "cloud", "0", "NULL", "NULL", "NULL", "completed", "unknown" },
        }));
}

TEST(SyncStore, UpdateOverwritesWithAbsentValues)
{
    HistoryFixture fixture;
    auto record = HistoryFixture::dictation("old text", "2024-01-01 00:00:00");
    record.sync_id = "x";
    record.report_html = "<p>old</p>";
    record.sync_expires_at = "2024-02-01T00:00:00Z";
    fixture.insert(record);
    auto writer = SyncPullWriter::open(fixture.context());
    ASSERT_TRUE(writer);
    // An item with nothing but an id is valid. Its absent values clear the stored ones instead of
    // leaving them, and the missing creation time becomes the epoch, 1970-01-01 00:00:00.
    ASSERT_TRUE((*writer)->write(*decode_pulled_item(Json { { "id", "x" } }, {})));
    ASSERT_TRUE((*writer)->finish());
    EXPECT_EQ(fixture.rows("SELECT transcribed_text, report_html, sync_expires_at, duration_seconds, timestamp FROM Transcriptions"),
        (Rows { { "NULL", "NULL", "NULL", "NULL", "1970-01-01 00:00:00" } }));
}

TEST(SyncStore, FullPullDemotesOnlyUnseenCloudRows)
{
    HistoryFixture fixture;
    insert_cloud_row(fixture, "kept");
    insert_cloud_row(fixture, "gone");
    insert_cloud_row(fixture, "failed", "error");
    auto writer = SyncPullWriter::open(fixture.context());
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->write(item("kept", "k")));
    // Used here in place of finish(). Of the two rows the pull did not see, "gone" turns local,
    // while "failed" keeps its error status because only cloud rows are demoted.
    ASSERT_TRUE((*writer)->demote_unseen());
    EXPECT_EQ(fixture.rows("SELECT sync_id, sync_status FROM Transcriptions ORDER BY id"),
        (Rows { { "kept", "cloud" }, { "gone", "local" }, { "failed", "error" } }));
}

TEST(SyncStore, DemotionWithMoreIdsThanBoundParametersAllow)
{
    HistoryFixture fixture;
    fixture.insert(HistoryFixture::dictation("init", "2024-01-01 00:00:00"));
    // Makes the cloud rows id-1 to id-40000 in one statement, which is far quicker than 40000
    // separate inserts.
    fixture.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                    "INSERT INTO Transcriptions (stt_model_used, timestamp, sync_id, sync_status) SELECT 'm', '2024-01-01 00:00:00', 'id-' || i, 'cloud' FROM n");
    std::vector<std::string> keep;
    // 39000 ids are more than the 32766 parameters SQLite binds in one statement by default, so
    // the keep list cannot simply become one placeholder per id. The rows id-39001 to id-40000 are
    // left over, which gives the 1000 demotions.
    for (int i = 1; i <= 39000; ++i)
        keep.push_back("id-" + std::to_string(i));
    ASSERT_TRUE(demote_cloud_rows_to_local(fixture.context(), keep));
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions WHERE sync_status = 'local' AND sync_id IS NOT NULL"), "1000");
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions WHERE sync_status = 'cloud'"), "39000");

    // An empty keep list means that nothing is kept, not that there is nothing to do: the
    // remaining 39000 cloud rows are demoted too.
    ASSERT_TRUE(demote_cloud_rows_to_local(fixture.context(), {}));
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions WHERE sync_status = 'cloud'"), "0");
}

TEST(SyncStore, ItemsBeforeAFailureStayWritten)
{
    HistoryFixture fixture;
    auto writer = SyncPullWriter::open(fixture.context());
    ASSERT_TRUE(writer);
    // The trigger makes the database itself refuse one chosen id, so the failure happens inside
    // write() and its message has to come through in the error.
    fixture.execute("CREATE TRIGGER refuse BEFORE INSERT ON Transcriptions WHEN NEW.sync_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE((*writer)->write(item("good-" + std::to_string(i), "t")));
    auto failed = (*writer)->write(item("bad", "t"));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("refused by test"), std::string::npos);
    // Resets the smart pointer held in the result, which destroys the writer without finish(). The
    // three good rows must survive that.
    writer->reset();
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"), "3");
}

TEST(SyncStore, KillSwitchDemotesNothing)
{
    HistoryFixture fixture;
    insert_cloud_row(fixture, "a");
    fixture.env().set("MURMALINE_HISTORY_DISABLE", "1");
    // The empty list would otherwise demote row "a". With the switch set the call still reports
    // success, so callers cannot tell from the result that nothing was changed.
    EXPECT_TRUE(demote_cloud_rows_to_local(fixture.context(), {}));
    fixture.env().unset("MURMALINE_HISTORY_DISABLE");
    EXPECT_EQ(fixture.scalar("SELECT sync_status FROM Transcriptions"), "cloud");
}
