/*
 * Runs the history commands by name through a test app and checks their three effects: rows in the
 * database, recordings on disk and history_updated events. The helpers insert rows directly,
 * without a command, so the events seen come from the command under test. They also open the
 * database afresh to count rows, so the results are what was really stored. The last test calls
 * the recording function for failed transcriptions directly and follows a row from the length
 * check through to its removal by retention.
 */
#include "history/history_paths.h"
#include "history/history_records.h"
#include "history/history_retention.h"
#include "history/history_schema.h"
#include "support/history_fixture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;
using murmaline::testing::TestApp;

namespace fs = std::filesystem;

namespace {

class HistoryCommands : public ::testing::Test {
protected:
    HistoryContext context() { return history_context(m_test.app()); }
    fs::path recordings() { return recordings_dir(context()); }

    fs::path make_recording(std::string const& name)
    {
        auto path = recordings() / name;
        murmaline::testing::write_text_file(path, "audio");
        return path;
    }

    // Every row gets the same timestamp, so the order of a listing depends on the ids alone. A
    // failed insert is reported and answers 0, and the test goes on.
    int64_t insert(std::string const& text, std::optional<fs::path> const& audio = std::nullopt)
    {
        auto record = HistoryFixture::dictation(text, "2024-01-01 00:00:00");
        if (audio)
            record.audio_path = audio->string();
        auto id = history_insert_transcription(context(), record);
        EXPECT_TRUE(id) << id.error();
        return id.value_or(0);
    }

    int64_t count(std::string const& table)
    {
        // Opening also migrates, so the count works even before anything has been written.
        auto database = history_open_and_migrate(context());
        // SQL cannot bind a table name as a parameter, so it is joined into the text; pass only
        // literal names.
        auto statement = database->prepare("SELECT COUNT(*) FROM " + table);
        (void)statement->step();
        return statement->column_int64(0);
    }

    size_t updates(std::string const& source)
    {
        size_t found = 0;
        for (auto const& event : m_test.shell().events_named("history_updated")) {
            EXPECT_EQ(event.target, "*");
            // The whole payload must match, so an event with another source or an extra key is not
            // counted. The target is checked for every event, counted or not.
            if (event.payload == OrderedJson { { "source", source } })
                ++found;
        }
        return found;
    }

    TestApp m_test;
};

}

TEST_F(HistoryCommands, DeleteKeepsARecordingStillInUse)
{
    auto shared = make_recording("shared.ogg");
    auto alone = make_recording("alone.ogg");
    int64_t first = insert("first", shared);
    int64_t second = insert("second", shared);
    int64_t third = insert("third", alone);

    // The id of the third row is given twice, which must neither fail nor announce twice. Of three
    // transcriptions one is left, and of two recordings only the shared one, because the second
    // row still refers to it.
    auto reply = m_test.invoke("history_delete_records", { { "ids", { first, third, third } }, { "confirmed", true } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(count("Transcriptions"), 1);
    EXPECT_EQ(count("AudioRecordings"), 1);
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_FALSE(fs::exists(alone));
    EXPECT_EQ(updates("delete"), 1u);

    // This removes the last row that uses the shared recording, so now its row and its file go
    // too.
    ASSERT_TRUE(m_test.invoke("history_delete_records", { { "ids", { second } }, { "confirmed", true } }).ok);
    EXPECT_EQ(count("AudioRecordings"), 0);
    EXPECT_FALSE(fs::exists(shared));
}

TEST_F(HistoryCommands, NothingHappensWithoutConfirmation)
{
    auto audio = make_recording("a.ogg");
    int64_t id = insert("kept", audio);
    // Two harmless forms: a real id without confirmation, and a confirmation with no ids. Both
    // answer ok, change nothing and announce nothing.
    for (auto const& args : std::vector<Json> { { { "ids", { id } }, { "confirmed", false } }, { { "ids", Json::array() }, { "confirmed", true } } })
        EXPECT_TRUE(m_test.invoke("history_delete_records", args).ok);
    EXPECT_TRUE(m_test.invoke("purge_history", { { "confirmed", false } }).ok);
    EXPECT_EQ(count("Transcriptions"), 1);
    EXPECT_TRUE(fs::exists(audio));
    EXPECT_TRUE(m_test.shell().events_named("history_updated").empty());

    // Leaving the key out is an error, unlike confirmed being false, which is a successful call
    // that does nothing.
    auto missing = m_test.invoke("purge_history", Json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "command purge_history missing required key confirmed");
    // Ids must be numbers; a number written as text is refused.
    auto wrong = m_test.invoke("history_delete_records", { { "ids", { "1" } }, { "confirmed", true } });
    EXPECT_FALSE(wrong.ok);
}

TEST_F(HistoryCommands, PurgeRemovesEverythingButFilesOutsideTheFolder)
{
    auto inside = make_recording("a.ogg");
    auto outside = m_test.dir() / "elsewhere.ogg";
    murmaline::testing::write_text_file(outside, "audio");
    insert("one", inside);
    insert("two", outside);
    insert("three");

    auto preview = m_test.invoke("history_purge_preview");
    ASSERT_TRUE(preview.ok);
    // audio_count covers both recordings, while audio_paths lists only files inside the recordings
    // folder, the ones a purge would delete. Hence a count of 2 beside a single path.
    EXPECT_EQ(preview.value.dump(), OrderedJson({ { "transcription_count", 3 }, { "audio_count", 2 }, { "audio_paths", { inside.string() } } }).dump());

    ASSERT_TRUE(m_test.invoke("purge_history", { { "confirmed", true } }).ok);
    EXPECT_EQ(count("Transcriptions"), 0);
    EXPECT_EQ(count("AudioRecordings"), 0);
    EXPECT_FALSE(fs::exists(inside));
    // The row for the outside file is gone, but the file stays: a path stored in the database is
    // not enough to have a file outside the folder deleted.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(updates("purge"), 1u);
}

TEST_F(HistoryCommands, KillSwitchTouchesNothingButStillAnnounces)
{
    auto audio = make_recording("a.ogg");
    int64_t id = insert("kept", audio);
    // With the switch on, both commands answer ok and send their event, but neither rows nor files
    // are touched.
    m_test.env().set("MURMALINE_HISTORY_DISABLE", "true");

    EXPECT_TRUE(m_test.invoke("history_delete_records", { { "ids", { id } }, { "confirmed", true } }).ok);
    EXPECT_TRUE(m_test.invoke("purge_history", { { "confirmed", true } }).ok);
    auto preview = m_test.invoke("history_purge_preview");
    // The preview answers zeros although the row exists, as the count after the switch is lifted
    // shows.
    EXPECT_EQ(preview.value.dump(), R"({"transcription_count":0,"audio_count":0,"audio_paths":[]})");
    EXPECT_EQ(updates("delete"), 1u);
    EXPECT_EQ(updates("purge"), 1u);

    m_test.env().unset("MURMALINE_HISTORY_DISABLE");
    EXPECT_EQ(count("Transcriptions"), 1);
    EXPECT_TRUE(fs::exists(audio));
}

TEST_F(HistoryCommands, ListAnswersRecordsUnlessHistoryAndSyncAreBothOff)
{
    insert("first");
    insert("second");
    auto reply = m_test.invoke("history_list", { { "filters", { { "limit", 1 } } } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    ASSERT_EQ(reply.value.size(), 1u);
    // Both rows have the same timestamp, so getting "second" for a limit of 1 shows that the
    // higher id comes first.
    EXPECT_EQ(reply.value[0]["transcribed_text"], "second");
    // The id as first key shows that the reply keeps the order of the record's fields instead of
    // sorting them by name.
    EXPECT_EQ(reply.value[0].begin().key(), "id");
    EXPECT_EQ(m_test.invoke("history_list", { { "filters", nullptr } }).value.size(), 2u);

    auto bad = m_test.invoke("history_list", { { "filters", { { "limit", "ten" } } } });
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "invalid args `filters` for command `history_list`: invalid type: string \"ten\", expected i64");

    // Turning history off is not enough to empty the list while sync is still on, which it is here
    // without having been set. Only with both off does the command answer an empty array, and that
    // is still a success.
    m_test.store().set("history_enabled", false);
    EXPECT_EQ(m_test.invoke("history_list").value.size(), 2u);
    m_test.store().set("sync_enabled", false);
    auto empty = m_test.invoke("history_list");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, OrderedJson::array());
}

TEST_F(HistoryCommands, OpenAudioOpensOnlyRecordedRegularFiles)
{
    auto audio = make_recording("a.ogg");
    insert("with audio", audio);
    // This file exists in the recordings folder but no row refers to it, so being in the right
    // folder does not suffice.
    auto unrecorded = make_recording("b.ogg");
    auto gone = make_recording("gone.ogg");
    insert("gone", gone);
    fs::remove(gone);

    EXPECT_EQ(m_test.invoke("history_open_audio", { { "path", "  " } }).value, "audio path empty");
    EXPECT_EQ(m_test.invoke("history_open_audio", { { "path", unrecorded.string() } }).value, "audio path is not a recording of the history");
    // A path that looks like an option is stopped by the same check and does not reach the
    // program's arguments.
    EXPECT_EQ(m_test.invoke("history_open_audio", { { "path", "-a" } }).value, "audio path is not a recording of the history");
    // The row for this file exists, so it passes the check for recorded paths and fails only at
    // the later check of the disk.
    EXPECT_EQ(m_test.invoke("history_open_audio", { { "path", gone.string() } }).value, "audio file not found");
    // The opener may be started in the background, so pending work must finish first; otherwise
    // the empty list could merely mean that nothing had run yet.
    m_test.runtime().wait_idle();
    EXPECT_TRUE(m_test.runner().requests().empty());

    auto reply = m_test.invoke("history_open_audio", { { "path", audio.string() } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    m_test.runtime().wait_idle();
    ASSERT_EQ(m_test.runner().requests().size(), 1u);
    EXPECT_EQ(m_test.runner().requests()[0].argv, (std::vector<std::string> { "xdg-open", audio.string() }));
}

TEST_F(HistoryCommands, DeleteThatFailsRemovesNoRowAndNoFile)
{
    auto audio = make_recording("a.ogg");
    int64_t id = insert("kept", audio);
    {
        // The trigger is stored in the schema, so it also acts on the connection that the command
        // opens later. The block ends the test's own connection before that.
        auto database = history_open_and_migrate(context());
        ASSERT_TRUE(database->execute("CREATE TRIGGER refuse BEFORE DELETE ON AudioRecordings BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    }
    auto reply = m_test.invoke("history_delete_records", { { "ids", { id } }, { "confirmed", true } });
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.value.get<std::string>().find("refused by test"), std::string::npos);
    // ABORT undoes only the statement that failed, so a delete made before it has to be undone by
    // a rollback of the surrounding transaction. The file must not be removed before the commit,
    // since no rollback can bring it back.
    EXPECT_EQ(count("Transcriptions"), 1);
    EXPECT_TRUE(fs::exists(audio));
    EXPECT_TRUE(m_test.shell().events_named("history_updated").empty());

    EXPECT_FALSE(m_test.invoke("purge_history", { { "confirmed", true } }).ok);
    EXPECT_EQ(count("Transcriptions"), 1);
    EXPECT_TRUE(fs::exists(audio));
}

TEST_F(HistoryCommands, FailedTranscriptionRowIsWrittenAnnouncedAndRetained)
{
    m_test.env().set("USER", "dana");
    m_test.env().set("MURMALINE_MIN_HISTORY_SECONDS", "1.5");
    FailedTranscription failed;
    failed.audio_path = make_recording("f.ogg").string();
    failed.profile_id = 4;
    failed.duration_seconds = 1.0;
    failed.timestamp = murmaline::testing::utc("2024-01-01 00:00:00");
    failed.audio_timestamp_start = failed.timestamp;
    failed.error_message = "upload failed";

    // The duration of 1.0 seconds is below the minimum of 1.5 set above, so with Apply the row is
    // skipped.
    auto skipped = record_transcription_history(m_test.app(), {}, MinimumLengthCheck::Apply, failed);
    EXPECT_FALSE(skipped.written);
    // Skip turns off the length check, but the first setting is false and that alone prevents the
    // write. Neither refusal sends an event.
    EXPECT_FALSE(record_transcription_history(m_test.app(), { false, true, 30 }, MinimumLengthCheck::Skip, failed).written);
    EXPECT_TRUE(m_test.shell().events_named("history_updated").empty());

    // The clock stands in 2023, so a retention of 30 days keeps the row.
    auto written = record_transcription_history(m_test.app(), {}, MinimumLengthCheck::Skip, failed);
    ASSERT_TRUE(written.written);
    EXPECT_GT(written.row_id, 0);
    EXPECT_EQ(updates("failed"), 1u);
    auto list = m_test.invoke("history_list");
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0]["transcription_status"], "failed");
    EXPECT_EQ(list.value[0]["transcription_error"], "upload failed");
    // No model was set on the failed record, and the column shows "unknown" instead of staying
    // empty. The user name comes from the USER variable.
    EXPECT_EQ(list.value[0]["stt_model_used"], "unknown");
    EXPECT_EQ(list.value[0]["windows_username"], "dana");
    EXPECT_EQ(list.value[0]["sync_status"], "local");
    EXPECT_EQ(list.value[0]["profile_id"], 4);

    // With the clock a year later the retention removes it again.
    m_test.clock().set_wall_ms(1'800'000'000'000);
    m_test.env().set("USERNAME", "erin");
    auto again = record_transcription_history(m_test.app(), { true, true, 30 }, MinimumLengthCheck::Apply, failed);
    EXPECT_FALSE(again.written);
    failed.duration_seconds = 2.0;
    // At 2.0 seconds the record passes the minimum and is inserted, so written is true. Its 2024
    // timestamp is far older than 30 days before the new clock time, so retention then deletes it
    // along with the earlier row, and the count is 0. A true written therefore does not promise
    // that the row still exists.
    again = record_transcription_history(m_test.app(), { true, true, 30 }, MinimumLengthCheck::Apply, failed);
    EXPECT_TRUE(again.written);
    EXPECT_EQ(count("Transcriptions"), 0);
}
