/*
 * Transcribes picked files through the backend_transcribe_file command and follows each one
 * through the upload, the history row and the sync push. The fixture writes a short silent
 * recording and scripts a push answer; a test then scripts the upload answer and invokes the
 * command. Results are read from three places: the recorded requests, the history database and the
 * history_updated events. A stored row and its push share a sync id, and failed transcriptions get
 * a row but no push.
 */
#include "backend/backend_client.h"
#include "backend/content_type.h"
#include "history/history_paths.h"
#include "history/history_schema.h"
#include "lib/app_state.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"
#include "support/wav_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;
using Rows = std::vector<std::vector<std::string>>;

class FileTranscription : public ::testing::Test {
protected:
    // The recording lasts two seconds, a length the tests look for in the upload and in the row.
    // The push answer is scripted here because a successful transcription normally ends with one;
    // its expiry date is expected in the row.
    FileTranscription()
    {
        state = app.register_state();
        backend::replace_backend_client(*state, backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"));
        audio = (app.dir() / "picked" / "interview.wav").string();
        std::filesystem::create_directories(app.dir() / "picked");
        testing::write_silent_wav(audio, 16000, 2, 2.0);
        service.on("POST", "/sync/push", ScriptedAnswer::json({ { "expires_at", "2030-01-01T00:00:00Z" } }));
    }

    // Takes the arguments as JSON and goes through the command itself, so argument parsing is
    // tested along with the rest.
    shell::CommandReply transcribe(Json args) { return app.invoke("backend_transcribe_file", std::move(args)); }

    // Opens and migrates the history database for each query, so it also works when nothing has
    // been stored yet. Values come back as text: a duration of two seconds reads "2.0", and a
    // missing value reads "NULL", which keeps it apart from an empty string.
    Rows rows(std::string const& sql)
    {
        auto database = history::history_open_and_migrate(history::history_context(app.app()));
        EXPECT_TRUE(database) << database.error();
        auto statement = database->prepare(sql);
        Rows result;
        while (statement->step() == history::StepResult::Row) {
            std::vector<std::string> row;
            for (int column = 0; column < statement->column_count(); ++column)
                row.push_back(statement->column_type(column) == history::ColumnType::Null ? "NULL" : std::string(statement->column_text(column)));
            result.push_back(std::move(row));
        }
        return result;
    }

    // Lists the sources in the order published, which shows that the row was announced before its
    // push.
    std::vector<std::string> update_sources()
    {
        std::vector<std::string> sources;
        for (auto const& event : app.shell().events_named("history_updated"))
            sources.push_back(event.payload["source"].get<std::string>());
        return sources;
    }

    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
    std::string audio;
};

TEST_F(FileTranscription, UploadsTheFileStoresTheRowAndPushesIt)
{
    testing::LogCapture logs;
    // The two texts differ, and the duration of 12.5 differs from the file's two seconds, so a
    // mix-up of sources would be visible in the row.
    Json answer = { { "text", "Hello from a file." }, { "stt_model_used", "whisper-x" }, { "primary_stt_text", "primary" }, { "duration_seconds", 12.5 } };
    service.on("POST", "/transcriptions", ScriptedAnswer::json(answer));

    auto reply = transcribe({ { "filePath", audio }, { "profileId", 42 } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The caller gets the service's answer unchanged, including fields that the history row does
    // not need.
    EXPECT_EQ(reply.value.dump(), answer.dump());

    auto upload = service.requests("POST", "/transcriptions").at(0);
    // The exact list also shows that no further part is sent.
    EXPECT_EQ(upload.part_names(), (std::vector<std::string> { "file", "profile_id", "duration_seconds" }));
    EXPECT_EQ(upload.part("file")->file_name, "interview.wav");
    // The expected type is computed with the same helper, so this checks that the type follows the
    // file name without fixing the type itself.
    EXPECT_EQ(upload.part("file")->content_type, backend::guess_content_type("interview.wav"));
    EXPECT_EQ(upload.part("file")->content.size(), std::filesystem::file_size(audio));
    EXPECT_EQ(upload.part("profile_id")->content, "42");
    // Whole seconds are sent without a decimal part, although the database shows the same length
    // as "2.0".
    EXPECT_EQ(upload.part("duration_seconds")->content, "2");
    EXPECT_EQ(upload.header("x-api-key"), "configured-key");
    EXPECT_EQ(upload.header("x-device-id"), "dev-1");
    // The caller passes no workflow id, so one is made for this call. It has the 36 characters of
    // a written UUID, and the log line checked below must carry the same one.
    auto workflow_id = upload.header("x-workflow-id");
    ASSERT_TRUE(workflow_id);
    EXPECT_EQ(workflow_id->size(), 36u);

    // The service's duration wins over the file's own; the picked file is the row's recording.
    EXPECT_EQ(rows("SELECT t.transcribed_text, t.primary_stt_text, t.stt_model_used, t.duration_seconds, t.profile_id, t.transcription_status, t.sync_status, "
                   "t.sync_expires_at, a.file_path FROM Transcriptions t JOIN AudioRecordings a ON a.id = t.audio_recording_id"),
        (Rows { { "Hello from a file.", "primary", "whisper-x", "12.5", "42", "completed", "cloud", "2030-01-01T00:00:00Z", audio } }));
    // The sync id links the pushed entry to its row, so the two must be equal for a later sync to
    // match them.
    auto push = service.requests("POST", "/sync/push").at(0).json();
    EXPECT_EQ(push["content"], Json({ { "primary_text", "primary" }, { "text", "Hello from a file." } }));
    EXPECT_EQ(push["metadata"]["filename"], "interview.wav");
    EXPECT_EQ(push["metadata"]["duration_seconds"], 12.5);
    EXPECT_EQ(push["id"], rows("SELECT sync_id FROM Transcriptions")[0][0]);
    EXPECT_EQ(update_sources(), (std::vector<std::string> { "file", "sync_push" }));
    EXPECT_TRUE(logs.contains(logging::Level::Debug, "app_lib::commands",
        "backend_transcribe_file requested file_name=interview.wav exists=true profile_id=Some(42) workflow_id=" + *workflow_id));
    // The log gives the field names and the length of the text but not the text: "Hello from a
    // file." has 18 characters.
    EXPECT_TRUE(logs.contains(logging::Level::Debug, "app_lib::backend",
        R"(Backend transcribe_file response keys=["duration_seconds", "primary_stt_text", "stt_model_used", "text"] text_len=18)"));
    // Transcribing a file must not look like a recording to the rest of the app.
    EXPECT_TRUE(app.shell().events_named("recording_state").empty());
}

// A given name is used for the upload as it is, even when it is only spaces, while the sync entry
// falls back to the name in the path.
TEST_F(FileTranscription, BlankFilenameIsTheUploadNameButNotTheSyncName)
{
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "ok" } }));
    auto reply = transcribe({ { "filePath", audio }, { "filename", "   " } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    auto upload = service.requests("POST", "/transcriptions").at(0);
    EXPECT_EQ(upload.part("file")->file_name, "   ");
    EXPECT_EQ(upload.part_names(), (std::vector<std::string> { "file", "duration_seconds" }));
    EXPECT_EQ(service.requests("POST", "/sync/push").at(0).json()["metadata"]["filename"], "interview.wav");
    // With no duration in the answer the file's own two seconds are stored. Without a profile the
    // upload has no such part and the column stays null.
    EXPECT_EQ(rows("SELECT duration_seconds, profile_id FROM Transcriptions"), (Rows { { "2.0", "NULL" } }));
}

TEST_F(FileTranscription, FilesLongerThanTwentyMinutesAreRefusedBeforeAnything)
{
    // 21 * 60 is 1260 seconds, above the limit of 1200. The check comes before the upload and
    // before history, so unlike a failed upload it leaves no row and no event.
    testing::write_silent_wav(audio, 16000, 2, 21 * 60);
    auto refused = transcribe({ { "filePath", audio } });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Audio duration exceeds 20 minutes");
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(rows("SELECT id FROM Transcriptions").empty());
    EXPECT_TRUE(update_sources().empty());

    // Exactly 1200 seconds is still accepted; only a longer file is refused.
    testing::write_silent_wav(audio, 16000, 2, 20 * 60);
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "long" } }));
    EXPECT_TRUE(transcribe({ { "filePath", audio } }).ok);
    EXPECT_EQ(service.requests("POST", "/transcriptions").at(0).part("duration_seconds")->content, "1200");
}

// An unreadable duration is not an error for the caller: the part is left out of the upload and
// the row stores 0.0.
TEST_F(FileTranscription, AFileWithoutReadableDurationIsStillUploaded)
{
    testing::LogCapture logs;
    auto notes = (app.dir() / "picked" / "notes.ogg").string();
    testing::write_text_file(notes, "not really audio");
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "still" } }));
    auto reply = transcribe({ { "filePath", notes } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(service.requests("POST", "/transcriptions").at(0).part_names(), (std::vector<std::string> { "file" }));
    EXPECT_EQ(service.requests("POST", "/transcriptions").at(0).part("file")->content, "not really audio");
    // The duration is read twice during one transcription, so the same failure is logged twice.
    EXPECT_EQ(logs.count_prefix("Failed to read audio duration for " + notes + ": audio metadata error: "), 2u);
    EXPECT_EQ(rows("SELECT transcribed_text, duration_seconds FROM Transcriptions"), (Rows { { "still", "0.0" } }));
}

TEST_F(FileTranscription, FailuresAnswerTheErrorAndStoreAFailedRow)
{
    // An empty upload means that the file is turned down before sending, so uploads is then 0. It
    // is compared with the count of all requests, so a push after a failure would be noticed too.
    struct Case {
        std::string name;
        std::string path;
        std::optional<ScriptedAnswer> upload;
        std::string error_prefix;
        size_t uploads;
    };
    // Opening a pipe for reading normally blocks until something writes to it, and nothing does
    // here. It has to be recognised as not being a regular file, or the command could hang.
    auto fifo = (app.dir() / "picked" / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Most rows give the full error text. The "not json" row gives only its start, because the
    // rest of the message comes from the parser.
    std::vector<Case> cases = {
        { "missing file", (app.dir() / "picked" / "gone.wav").string(), std::nullopt, R"({"message":"No such file or directory","request_id":null,"status":null,"type":"request_error"})", 0 },
        { "a folder", (app.dir() / "picked").string(), std::nullopt, R"({"message":"not a regular file","request_id":null,"status":null,"type":"request_error"})", 0 },
        { "a pipe", fifo, std::nullopt, R"({"message":"not a regular file","request_id":null,"status":null,"type":"request_error"})", 0 },
        { "server error", audio, ScriptedAnswer::json({ { "detail", "overloaded" } }, 503), R"({"message":"overloaded","request_id":null,"status":503,"type":"backend_response"})", 1 },
        { "not json", audio, ScriptedAnswer::text("<html>", 200, "text/html"), R"({"message":")", 1 },
    };
    for (auto const& c : cases) {
        testing::LogCapture logs;
        // Requests, events and the log capture start fresh for each case, but the database does
        // not, so the query below takes only the newest row.
        service.clear_requests();
        app.shell().clear_events();
        if (c.upload)
            service.on("POST", "/transcriptions", *c.upload);
        auto reply = transcribe({ { "filePath", c.path }, { "profileId", 3 } });
        ASSERT_FALSE(reply.ok) << c.name;
        EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.error_prefix)) << c.name << ": " << reply.value.dump();
        EXPECT_EQ(service.request_count(), c.uploads) << c.name;
        EXPECT_EQ(update_sources(), (std::vector<std::string> { "failed", "file_failed" })) << c.name;
        auto stored = rows("SELECT transcription_status, transcription_error, transcribed_text, sync_id FROM Transcriptions ORDER BY id DESC LIMIT 1");
        // The row keeps exactly the error that the caller received. With no sync id it is not
        // linked to a pushed entry.
        EXPECT_EQ(stored, (Rows { { "failed", reply.value.get<std::string>(), "NULL", "NULL" } })) << c.name;
        if (c.name == "server error") {
            // Only the length of the body is logged: {"detail":"overloaded"} is 23 bytes.
            EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend transcribe_file failed status=503 body_len=23")) << c.name;
        }
    }
}

// An HTTP success with "success" set to false is passed to the caller as an ordinary reply, but
// the history treats it as failed. The partial text is not pushed.
TEST_F(FileTranscription, ServiceReportedFailureIsStoredButAnswered)
{
    Json answer = { { "success", false }, { "error", "no speech" }, { "text", "partial" } };
    service.on("POST", "/transcriptions", ScriptedAnswer::json(answer));
    auto reply = transcribe({ { "filePath", audio } });
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value.dump(), answer.dump());
    EXPECT_EQ(rows("SELECT transcription_status, transcription_error, sync_id FROM Transcriptions"), (Rows { { "failed", "no speech", "NULL" } }));
    EXPECT_EQ(service.requests("POST", "/sync/push").size(), 0u);
}

TEST_F(FileTranscription, HistorySettingsDecideRowAndAudio)
{
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "kept" } }));
    // Turning off saved audio drops only the link to the recording; the row with the text is still
    // written.
    app.store().set("history_save_audio", false);
    ASSERT_TRUE(transcribe({ { "filePath", audio } }).ok);
    EXPECT_EQ(rows("SELECT transcribed_text, audio_recording_id FROM Transcriptions"), (Rows { { "kept", "NULL" } }));

    // With history off the transcription is still pushed, without a row.
    app.store().set("history_enabled", false);
    service.clear_requests();
    ASSERT_TRUE(transcribe({ { "filePath", audio } }).ok);
    // The one row is from the first transcription, so the second added none.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Transcriptions"), (Rows { { "1" } }));
    EXPECT_EQ(service.requests("POST", "/sync/push").size(), 1u);

    // History is switched on again so that a row can be seen: without sync it has no sync id and
    // is marked local. Saved audio is still off from the first step.
    app.store().set("sync_enabled", false);
    app.store().set("history_enabled", true);
    service.clear_requests();
    ASSERT_TRUE(transcribe({ { "filePath", audio } }).ok);
    EXPECT_EQ(service.requests("POST", "/sync/push").size(), 0u);
    EXPECT_EQ(rows("SELECT sync_id, sync_status FROM Transcriptions ORDER BY id DESC LIMIT 1"), (Rows { { "NULL", "local" } }));
}

TEST_F(FileTranscription, MockServiceAnswersTheMockObjectAndStoresIt)
{
    state->mock_backend = true;
    auto reply = transcribe({ { "filePath", audio }, { "filename", "call.wav" }, { "profileId", 5 } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The mock object repeats the arguments it was given, which shows that they arrived. It has no
    // duration, so the row takes the two seconds from the file.
    EXPECT_EQ(reply.value.dump(),
        Json({ { "file_path", audio }, { "filename", "call.wav" }, { "mock", true }, { "profile_id", 5 }, { "text", "Mock transcription result" } }).dump());
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_EQ(rows("SELECT transcribed_text, duration_seconds, profile_id FROM Transcriptions"), (Rows { { "Mock transcription result", "2.0", "5" } }));
    // Only the first event is fixed; what may follow the stored row is left open here.
    EXPECT_EQ(update_sources().front(), "file");
}

TEST_F(FileTranscription, ArgumentErrors)
{
    EXPECT_EQ(transcribe(Json::object()).value, "command backend_transcribe_file missing required key filePath");
    // A profile id must not be negative. It is refused while the arguments are read, before the
    // file is looked at or a request is sent.
    auto negative = transcribe({ { "filePath", audio }, { "profileId", -1 } });
    EXPECT_FALSE(negative.ok);
    EXPECT_TRUE(negative.value.get<std::string>().starts_with("invalid args `profileId` for command `backend_transcribe_file`")) << negative.value.dump();
    EXPECT_EQ(service.request_count(), 0u);
}

}
}
