#include "recording_operations/recording_stop.h"
#include "services/context_service.h"
#include "support/dictation_road.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace murmaline::recording_operations {
namespace {

using testing::DictationRoad;
using testing::ScriptedAnswer;
using testing::TelemetryTail;

// The error text for a 500 answer whose detail is "boom". The request id is null because that
// scripted answer has no request id header.
std::string const upload_500 = R"({"message":"boom","request_id":null,"status":500,"type":"backend_response"})";
std::string const paste_error = "Failed to create macOS Command+v keyboard events";

enum class Backend { Local, Mock };
enum class Paste { Works, Fails };

// One table row: three inputs (backend, upload answer, paste behaviour) followed by the expected
// traces. The optional fields say whether an event or record is expected at all, not only what it
// contains.
struct Outcome {
    std::string name;
    Backend backend;
    ScriptedAnswer upload;
    Paste paste;
    // The flow's answer: the service's answer, or the error text.
    std::expected<Json, std::string> answer;
    // The text of `transcription_result`; none when it is not emitted.
    std::optional<std::string> result_text;
    // Set together with the error message below, or not at all; the test dereferences both under a
    // check of this field alone.
    std::optional<std::string> error_source;
    std::optional<std::string> error_message;
    // The last of the three states of a dictation, after "recording" and "processing".
    std::string final_state;
    // Reflects the whole dictation and not the upload alone: a text that arrives but cannot be
    // pasted is still stored as "failed", with its text kept.
    std::string history_status;
    std::optional<std::string> history_text;
    // The fields of "voice_transcription.completed"; none when not written.
    std::optional<Json> completed;
};

// The text_len values are the character counts of the texts: "Hello road." has 11 and "(mock
// transcription)" has 20. An answer without text counts 0.
std::vector<Outcome> outcomes()
{
    Json const text = { { "text", "Hello road." } };
    Json const failure = { { "error", "model overloaded" }, { "success", false } };
    Json const empty = { { "model_used", "m1" } };
    Json const mock = { { "text", "(mock transcription)" } };
    // An answer that reports failure with HTTP 200 is still returned as a success value and
    // broadcast, while the HTTP 500 row returns an error with no result event and no completed
    // record. An answer with neither text nor error ends "idle" and "completed", but its telemetry
    // says success false.
    return {
        { "text", Backend::Local, ScriptedAnswer::json(text), Paste::Works, text, "Hello road.", std::nullopt, std::nullopt, "idle", "completed", "Hello road.",
            Json { { "inject_error", nullptr }, { "injected", true }, { "success", true }, { "text_len", 11 } } },
        { "service failure", Backend::Local, ScriptedAnswer::json(failure), Paste::Works, failure, "", "dictation", "model overloaded", "error", "failed", std::nullopt,
            Json { { "success", false }, { "text_len", 0 } } },
        { "empty answer", Backend::Local, ScriptedAnswer::json(empty), Paste::Works, empty, "", std::nullopt, std::nullopt, "idle", "completed", std::nullopt,
            Json { { "empty_result", true }, { "success", false }, { "text_len", 0 } } },
        { "http 500", Backend::Local, ScriptedAnswer::json({ { "detail", "boom" } }, 500), Paste::Works, std::unexpected(upload_500), std::nullopt, "dictation",
            upload_500, "error", "failed", std::nullopt, std::nullopt },
        { "paste fails", Backend::Local, ScriptedAnswer::json(text), Paste::Fails, text, "Hello road.", "insertion", paste_error, "error", "failed", "Hello road.",
            Json { { "inject_error", paste_error }, { "injected", false }, { "success", false }, { "text_len", 11 } } },
        { "mock backend", Backend::Mock, ScriptedAnswer::json(text), Paste::Works, mock, "(mock transcription)", std::nullopt, std::nullopt, "idle", "completed",
            "(mock transcription)", Json { { "inject_error", nullptr }, { "injected", true }, { "success", true }, { "text_len", 20 } } },
    };
}

TEST(VoiceOutcome, EachAnswerEndsWithItsResultHistoryErrorStateAndTelemetry)
{
    for (auto const& row : outcomes()) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, so the counts of one below refer to this row's dictation
        // alone.
        TelemetryTail telemetry;
        DictationRoad road;
        road.state->mock_backend = row.backend == Backend::Mock;
        // Scripted for the mock row as well, with a different text than the mock gives, so an
        // upload made by mistake would also show in the answer.
        road.service.on("POST", "/transcriptions", row.upload);
        if (row.paste == Paste::Fails)
            road.desktop->fail_shortcuts();
        ASSERT_TRUE(road.record());
        auto workflow_id = road.current_workflow_id().value();

        auto answer = road.stop();

        // Checked with ASSERT because the lines below read the value or the error according to
        // this outcome.
        ASSERT_EQ(answer.has_value(), row.answer.has_value()) << (answer ? answer->dump() : answer.error());
        if (answer) {
            EXPECT_EQ(common::to_sorted(*answer), *row.answer);
        } else {
            EXPECT_EQ(answer.error(), row.answer.error());
        }

        auto results = road.broadcast("transcription_result");
        ASSERT_EQ(results.size(), row.result_text ? 1u : 0u);
        if (row.result_text) {
            EXPECT_EQ(results[0].at("text"), *row.result_text);
            // The event carries the service's answer unchanged beside the extracted text. Reading
            // the expected value is valid here because the rows with a result text all expect an
            // answer.
            EXPECT_EQ(common::to_sorted(results[0].at("raw")), row.answer.value());
        }
        auto errors = road.broadcast("recording_error");
        ASSERT_EQ(errors.size(), row.error_source ? 1u : 0u);
        if (row.error_source) {
            // Both flags are true, unlike for a failed start: by the time an upload or paste
            // fails, the audio is saved and the history row is written.
            EXPECT_EQ(common::to_sorted(errors[0]), (Json { { "audio_saved", true }, { "history_recorded", true }, { "message", *row.error_message },
                                                        { "source", *row.error_source }, { "workflow_id", workflow_id } }));
        }

        // The sequence must match as a whole, so an extra or repeated state change fails as well
        // as a wrong last one.
        EXPECT_EQ(road.states(), (std::vector<std::string> { "recording", "processing", row.final_state }));
        EXPECT_FALSE(road.state->recording_session.get());
        auto rows = road.history_rows();
        // One row per dictation, whether it succeeded or failed.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("transcription_status"), row.history_status);
        // A missing text is stored as JSON null, so the expected value is built as null.
        EXPECT_EQ(rows[0].at("transcribed_text"), row.history_text ? Json(*row.history_text) : Json(nullptr));
        EXPECT_EQ(rows[0].at("transcription_error"), row.error_message ? Json(*row.error_message) : Json(nullptr));
        // The profile that record() uses when the test passes none.
        EXPECT_EQ(rows[0].at("profile_id"), 7);

        EXPECT_EQ(telemetry.events("voice_transcription.start").size(), 1u);
        EXPECT_EQ(telemetry.events("voice_transcription.audio").size(), 1u);
        auto completed = telemetry.events("voice_transcription.completed");
        // The start and audio records are expected in each row, but this one is missing when the
        // upload itself fails, as in the HTTP 500 row.
        ASSERT_EQ(completed.size(), row.completed ? 1u : 0u);
        if (row.completed) {
            EXPECT_EQ(completed[0].at("fields"), *row.completed);
        }
        if (row.backend == Backend::Mock) {
            // Counts requests of any kind, so the context calls made around a recording must stay
            // away too, not only the upload.
            EXPECT_EQ(road.service.request_count(), 0u) << "mock mode sent a request";
        }
    }
}

TEST(VoiceOutcome, OneDictationSendsItsRequestsInOrderUnderItsWorkflowId)
{
    DictationRoad road;
    ASSERT_TRUE(road.record());
    auto workflow_id = road.current_workflow_id().value();
    ASSERT_TRUE(road.stop());

    // The prefetch's own requests run beside the recording; their order
    // among these is not fixed.
    std::vector<std::string> lines;
    std::vector<testing::RecordedRequest> road_requests;
    // Drops the requests that may arrive at any moment and keeps the rest in the order received.
    // The same requests go into both lists, one as readable lines for the order check and one in
    // full for the header check.
    for (auto const& request : road.service.requests()) {
        if (request.path == services::context_complete_path || request.path.starts_with("/transcriptions/context/document-memory"))
            continue;
        lines.push_back(request.method + " " + request.path);
        road_requests.push_back(request);
    }
    // The context is begun, read and written back before the upload, and deleted last. The history
    // entry is pushed in between, after the transcription has supplied its text.
    EXPECT_EQ(lines, (std::vector<std::string> { "POST /transcriptions/context/begin", "GET /transcriptions/context/session", "PUT /transcriptions/context/session",
                         "POST /transcriptions", "POST /sync/push", "DELETE /transcriptions/context/session" }));
    for (auto const& request : road_requests) {
        SCOPED_TRACE(request.method + " " + request.path);
        EXPECT_EQ(request.header("x-api-key"), "road-key");
        EXPECT_EQ(request.header("x-session-id"), road.state->session_id);
        // The sync push is left out of the workflow id check; the key and session headers above
        // are still required of it.
        if (request.path != "/sync/push") {
            EXPECT_EQ(request.header("x-workflow-id"), workflow_id);
        }
    }

    auto begin = road.service.requests("POST", services::context_begin_path).at(0);
    EXPECT_EQ(begin.body, R"({"profile_id":7,"recording_mode":"voice"})");
    auto freeze = road.service.requests("PUT", services::context_session_path).at(0);
    // With no context gathered, the write still happens and carries an empty list.
    EXPECT_EQ(freeze.json(), (Json { { "values", Json::array() } }));
    auto upload = road.service.requests("POST", "/transcriptions").at(0);
    // The order of the parts is checked as well as their names.
    EXPECT_EQ(upload.part_names(), (std::vector<std::string> { "file", "profile_id", "audio_input_device" }));
    EXPECT_EQ(upload.part("file")->file_name, "recording.ogg");
    EXPECT_EQ(upload.part("file")->content_type, "audio/ogg");
    // Ogg data begins with the bytes "OggS", so this shows that the content really is encoded
    // audio and not merely named and labelled so.
    EXPECT_TRUE(upload.part("file")->content.starts_with("OggS"));
    EXPECT_EQ(upload.part("profile_id")->content, "7");
    EXPECT_EQ(upload.part("audio_input_device")->content, "Built-in Microphone");
    auto push = road.service.requests("POST", "/sync/push").at(0).json();
    EXPECT_EQ(push.at("content").at("text"), "Hello road.");
    // The pushed entry and the local row share one id, which ties the remote copy to the local
    // history.
    EXPECT_EQ(push.at("id"), road.history_rows().at(0).at("sync_id"));
}

TEST(VoiceOutcome, LogTextsShowSecondsWithFixedDecimals)
{
    struct Case {
        double seconds;
        std::regex line;
    };
    Case const cases[] = {
        // 1.5 s of audio, which a shortest-form number would print as "1.5".
        { 1.5, std::regex(R"(^Audio captured: format=ogg bytes=[0-9]+ duration_secs=[0-9]+\.[0-9]{2} derived_secs=1\.50 sample_rate=16000 channels=1$)") },
        // Too short to be sent: both figures with three decimals.
        { 0.2, std::regex(R"(^Skipping backend transcription: duration_secs=[0-9]+\.[0-9]{3} below min=[0-9]+\.[0-9]{3}$)") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.seconds);
        testing::LogCapture log;
        DictationRoad road;
        road.service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "Fixed." } }));
        ASSERT_TRUE(road.record(7, row.seconds));
        ASSERT_TRUE(road.stop());
        auto lines = log.lines();
        bool found = std::any_of(lines.begin(), lines.end(), [&](std::string const& line) {
            auto colon = line.find(": ");
            return colon != std::string::npos && std::regex_match(line.substr(colon + 2), row.line);
        });
        EXPECT_TRUE(found) << ::testing::PrintToString(lines);
    }
}

}
}
