/*
 * Uploads audio to a local scripted service and checks the multipart form, the retry rule, the
 * time-outs and the reading of answers. Most tests go through the fixture's upload helper, which
 * passes the shared client, environment and audio to transcribe_upload; the others build the
 * request themselves to vary its source, time-out or headers. A list of scripted answers is used
 * up one per request, so the order of the calls matters in those tests.
 */
#include "backend/backend_request.h"
#include "backend/transcription_answer.h"
#include "backend/transcription_upload.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmaline::backend {
namespace {

using namespace std::chrono_literals;
using testing::LocalService;
using testing::ScriptedAnswer;

class TranscriptionUpload : public ::testing::Test {
protected:
    TranscriptionUpload()
    {
        m_client = backend_client_with_device(backend_client_new(service.url(), "legacy-key"), "dev-1", "desktop-linux", "Laptop");
        // The 30 s default is 300 ms here.
        m_client.timeout_divisor = 100;
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<uint8_t>(i * 31);
    }

    // Reads the client and environment at the time of the call, so a test can change either
    // between two uploads.
    std::expected<Json, BackendError> upload(std::string file_name, std::optional<uint64_t> profile_id, std::optional<std::string_view> workflow_id, std::optional<std::string_view> device)
    {
        return transcribe_upload(m_client, env, audio, file_name, profile_id, workflow_id, device);
    }

    // Built from the iterators, so zero bytes in the audio do not end the string.
    std::string audio_text() const { return std::string(audio.begin(), audio.end()); }

    LocalService service;
    common::MapEnv env;
    // Three bytes more than 64 KiB, so the content does not end on a round block size.
    std::vector<uint8_t> audio = std::vector<uint8_t>(64 * 1024 + 3);
    BackendClient m_client;
};

TEST_F(TranscriptionUpload, SendsTheFormInOrderWithTheWorkflowHeader)
{
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "final_text", "Bonjour." }, { "model_used", "m" } }));
    // The spaces around the device name are there to be trimmed; the part must hold "USB Mic".
    auto answer = upload("recording.ogg", 7, "wf-1", "  USB Mic  ");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(parse_transcription_text(*answer), "Bonjour.");
    EXPECT_EQ(parse_model_used(*answer), "m");

    auto request = service.last_request().value();
    EXPECT_EQ(request.part_names(), (std::vector<std::string> { "file", "profile_id", "audio_input_device" }));
    EXPECT_EQ(request.part("file")->file_name, "recording.ogg");
    EXPECT_EQ(request.part("file")->content_type, "audio/ogg");
    EXPECT_EQ(request.part("file")->content, audio_text());
    EXPECT_EQ(request.part("profile_id")->content, "7");
    EXPECT_EQ(request.part("profile_id")->file_name, std::nullopt);
    EXPECT_EQ(request.part("audio_input_device")->content, "USB Mic");
    EXPECT_EQ(request.header("x-workflow-id"), "wf-1");
    EXPECT_EQ(request.header("x-api-key"), "legacy-key");
    EXPECT_EQ(request.header("x-device-label"), "Laptop");
    EXPECT_EQ(request.header_count("content-type"), 1u);
    // The boundary is part of the type, so the form must bring its own header, and only one.
    EXPECT_TRUE(request.header("content-type")->starts_with("multipart/form-data; boundary="));
}

TEST_F(TranscriptionUpload, AnUploadTheServiceMayHaveReceivedIsNeverSentAgain)
{
    // A kept-alive connection, then a service that reads the whole upload
    // and drops the connection without answering.
    service.on("GET", "/version", ScriptedAnswer::json({ { "version", "1" } }));
    service.on("POST", "/transcriptions", std::vector<ScriptedAnswer> { ScriptedAnswer::closed(), ScriptedAnswer::json({ { "final_text", "Once." } }) });
    // Leaves an open connection behind for the upload to reuse. A drop on a reused connection is
    // the case where an HTTP client is tempted to send again.
    ASSERT_TRUE(backend_json_request(m_client, HttpMethod::Get, "/version"));

    auto lost = upload("recording.ogg", 7, "wf-1", std::nullopt);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().type(), BackendError::Type::RequestError);
    // The error text has to say that nothing was repeated, since the caller cannot tell whether
    // the service handled the audio.
    EXPECT_NE(lost.error().message().value_or("").find("not sent again"), std::string::npos) << lost.error().text();
    EXPECT_EQ(service.request_count("POST", "/transcriptions"), 1u);
    EXPECT_EQ(service.requests("POST", "/transcriptions").at(0).part("file")->content, audio_text()) << "the service had the whole upload";

    // The next stop uploads once, on a fresh connection.
    auto next = upload("recording.ogg", 7, "wf-2", std::nullopt);
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(parse_transcription_text(*next), "Once.");
    // One request from the lost upload and one from this call, hence two.
    EXPECT_EQ(service.request_count("POST", "/transcriptions"), 2u);
}

TEST_F(TranscriptionUpload, AReadThatMetADeadConnectionIsSentAgain)
{
    // The second call meets the closed answer and must fetch the third one by itself: two calls,
    // three requests. A GET changes nothing, so repeating it does no harm, unlike the upload
    // above.
    service.on("GET", "/version", std::vector<ScriptedAnswer> { ScriptedAnswer::json({ { "version", "1" } }), ScriptedAnswer::closed(),
                                      ScriptedAnswer::json({ { "version", "2" } }) });
    ASSERT_TRUE(backend_json_request(m_client, HttpMethod::Get, "/version"));
    auto again = backend_json_request(m_client, HttpMethod::Get, "/version");
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ((*again)["version"], "2");
    EXPECT_EQ(service.request_count("GET", "/version"), 3u);
}

TEST_F(TranscriptionUpload, WithoutProfileOrDeviceTheFormHasOnlyTheFile)
{
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "x" } }));
    // The part's type follows from the file extension, and an unknown one falls back to plain
    // bytes.
    for (auto [name, type] : { std::pair { "recording.mp3", "audio/mpeg" }, std::pair { "recording.zzq", "application/octet-stream" } }) {
        // A device name of spaces alone is empty once trimmed, so its part is left out just as if
        // none were given.
        ASSERT_TRUE(upload(name, std::nullopt, std::nullopt, "   "));
        auto request = service.last_request().value();
        EXPECT_EQ(request.part_names(), (std::vector<std::string> { "file" }));
        EXPECT_EQ(request.part("file")->content_type, type);
        EXPECT_EQ(request.header_count("x-workflow-id"), 0u);
    }
}

TEST_F(TranscriptionUpload, EscapesQuotesAndLineBreaksInTheFileName)
{
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "x" } }));
    ASSERT_TRUE(upload("my \"best\"\r\nday.ogg", 1, std::nullopt, std::nullopt));
    auto request = service.last_request().value();
    EXPECT_EQ(request.part_names(), (std::vector<std::string> { "file", "profile_id" }));
    // A raw quote would end the quoted name and a raw line break the part's header line, so they
    // travel as %22, %0D and %0A. The parts that follow must still be read correctly.
    EXPECT_EQ(request.part("file")->file_name, "my %22best%22%0D%0Aday.ogg");
    EXPECT_EQ(request.part("file")->content, audio_text());
    EXPECT_EQ(request.part("profile_id")->content, "1");
}

TEST_F(TranscriptionUpload, UsesItsOwnTimeOutAndReportsItAsTimeout)
{
    testing::LogCapture logs;
    // One second is well past the 300 ms that the scaled default allows.
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "late" } }).after(1s));
    auto late = upload("recording.ogg", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().type(), BackendError::Type::Timeout);
    EXPECT_EQ(late.error().text().find(R"("status":null,"type":"timeout"})") != std::string::npos, true) << late.error().text();
    EXPECT_EQ(logs.count_prefix("Backend request timed out: "), 1u);

    // The client's own 60 s does not apply: 45 s from the environment does.
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "in time" } }).after(15ms));
    // The spaces around the number must not spoil it: 45 s divided by 100 gives 450 ms.
    env.set("MURMALINE_TRANSCRIBE_TIMEOUT_SECS", " 45 ");
    // The client's own limit shrinks to 10 ms. The answer comes after 15 ms, so the upload would
    // fail if that limit applied.
    m_client.timeout_secs = 1;
    auto in_time = upload("recording.ogg", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(in_time) << in_time.error().text();
    EXPECT_EQ(parse_transcription_text(*in_time), "in time");
}

TEST_F(TranscriptionUpload, ALongerTimeOutOfAnotherCallerCanBeInjectedShort)
{
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "slow file" } }).after(500ms));
    auto request = backend_post(m_client, m_client.base_url + "/transcriptions");
    apply_backend_headers(request, m_client, "wf-2");
    request.body = build_transcription_form({ std::span<uint8_t const>(audio), "a.wav", 3, std::nullopt, 12.25 });
    // 300 s become 3 s, which leaves room for the answer after 500 ms.
    request.timeout = std::chrono::seconds(300);
    auto answer = decode_backend_answer(backend_send(m_client, request));
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(service.last_request()->part_names(), (std::vector<std::string> { "file", "profile_id", "duration_seconds" }));
    EXPECT_EQ(service.last_request()->part("duration_seconds")->content, "12.25");

    // 30 s become 300 ms, too short for the same answer. The decoder is not told to be
    // TimeoutAware here, so the time-out is a plain request error.
    request.timeout = std::chrono::seconds(30);
    EXPECT_EQ(decode_backend_answer(backend_send(m_client, request)).error().type(), BackendError::Type::RequestError);
}

TEST_F(TranscriptionUpload, StreamsAFileSourceAndFailsCleanlyWithoutIt)
{
    testing::TempDir dir;
    auto path = dir.path() / "picked.mp3";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is uploaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "x" } }));

    auto request = backend_post(m_client, m_client.base_url + "/transcriptions");
    // The source is a path here in place of a byte span; the service must receive the same bytes.
    request.body = build_transcription_form({ path, "picked.mp3", std::nullopt, std::nullopt, std::nullopt });
    ASSERT_TRUE(decode_backend_answer(backend_send(m_client, request)));
    EXPECT_EQ(service.last_request()->part("file")->content, audio_text());
    EXPECT_EQ(service.last_request()->part("file")->file_name, "picked.mp3");

    // Forgets the successful upload, so that the count of zero below speaks only for the missing
    // file.
    service.clear_requests();
    request.body = build_transcription_form({ dir.path() / "gone.mp3", "gone.mp3", std::nullopt, std::nullopt, std::nullopt });
    auto missing = decode_backend_answer(backend_send(m_client, request));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().type(), BackendError::Type::RequestError);
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(TranscriptionUpload, APartOrHeaderTheClientCannotSendFailsBeforeAnythingGoesOut)
{
    auto request = backend_post(m_client, m_client.base_url + "/transcriptions");
    // The line break would add a header line of its own to the part, so the form must be refused.
    request.body = MultipartForm().add_bytes("file", audio, "recording.ogg", "audio/ogg\r\nX-Injected: 1");
    // Even with TimeoutAware this is a request error: the failure comes before there is anything
    // to wait for.
    auto bad_type = decode_backend_answer(backend_send(m_client, request), SendFailure::TimeoutAware);
    ASSERT_FALSE(bad_type);
    EXPECT_EQ(bad_type.error().type(), BackendError::Type::RequestError);

    // Puts a valid body back, so the next two failures can only come from the header.
    request.body = MultipartForm().add_bytes("file", audio, "recording.ogg", "audio/ogg");
    request.headers.push_back({ "x-bad name", "v" });
    EXPECT_FALSE(decode_backend_answer(backend_send(m_client, request)));
    // Replaces the bad name with a valid one, which leaves the line break in the value as the only
    // reason to fail.
    request.headers.back() = { "x-note", "line\r\nX-Injected: 1" };
    EXPECT_FALSE(decode_backend_answer(backend_send(m_client, request)));
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(TranscriptionUpload, AnswersOutsideSuccessOrNotJsonAreErrors)
{
    service.on("POST", "/transcriptions",
        std::vector { ScriptedAnswer::json({ { "detail", "Audio too long" } }, 413).with_header("x-request-id", "r-9"), ScriptedAnswer::text("<h1>gateway</h1>", 200, "text/html"),
            ScriptedAnswer::json({ { "success", false } }) });
    // The message comes from the body's "detail" and the id from the response header; both end up
    // in one error text.
    EXPECT_EQ(upload("recording.ogg", 1, "wf", std::nullopt).error().text(), R"({"message":"Audio too long","request_id":"r-9","status":413,"type":"backend_response"})");
    EXPECT_EQ(upload("recording.ogg", 1, "wf", std::nullopt).error().type(), BackendError::Type::RequestError);
    // A reported failure is an answer; reading it is the caller's part.
    auto failed = upload("recording.ogg", 1, "wf", std::nullopt);
    ASSERT_TRUE(failed);
    // The answer gives no reason for the failure, so the parser supplies its general message.
    EXPECT_EQ(parse_transcription_failure(*failed), "Transcription service returned no result");
}

}
}
