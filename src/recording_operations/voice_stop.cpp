/*
 * Carries a voice dictation from the stopped capture to its end state. A recording below the
 * minimum length ends early with a skipped result; any other is uploaded, its answer read, the
 * text injected into the target application and the outcome stored. `transcription_result` goes
 * out before the history is written, `recording_error` after it, since that event says whether a
 * row exists. The end state and the end of the context session come last. Failures of
 * `stop_and_prepare` and of the upload have already been published by the helpers, so they are
 * only passed on here.
 */
#include "recording_operations/recording_stop.h"

#include "backend/backend_client.h"
#include "backend/transcription_answer.h"
#include "backend/transcription_upload.h"
#include "common/ids.h"
#include "common/log.h"
#include "common/text.h"
#include "history/history_paths.h"
#include "history/history_records.h"
#include "history/history_retention.h"
#include "lib/settings_loaders.h"
#include "text_injection/text_injection.h"
#include "recording_operations/dictation_outcome.h"
#include "recording_operations/mic_notice.h"
#include "recording_operations/recording_events.h"
#include "recording_operations/stopped_recording.h"
#include "telemetry/telemetry.h"

namespace murmaline::recording_operations {

using logging::Target;

namespace {

// The message stays empty; the type alone tells the front end which warning it is.
Json warning(std::string_view type)
{
    return Json { { "message", "" }, { "type", std::string(type) } };
}

// Used for both the event and the command's answer, so the two agree. A recording of 0.3 s under a
// minimum of 0.5 gives `duration_secs` 0.3, `skipped` true, an empty `text` and one `min_duration`
// warning.
Json skipped_result(StoppedRecording const& stopped)
{
    return Json { { "duration_secs", stopped.capture.duration_secs }, { "reason", "min_duration" }, { "skipped", true }, { "text", "" },
        { "warnings", Json::array({ warning("min_duration") }) } };
}

void add_mic_notice(lib::AppHandle const& app, StoppedRecording const& stopped, std::vector<Json>& warnings)
{
    auto const& level = stopped.capture.level;
    if (!level)
        return;
    // The notice state lives outside this call and is given the device, the levels and the time of
    // the dictation; it decides whether a notice is due. A capture without a level summary never
    // reaches it.
    auto notice = mic_notice_state().record(stopped.capture.device_name, { level->frame_count, level->clipped_ratio, level->speech_level_dbfs }, app.clock().monotonic_now());
    if (!notice)
        return;
    logging::info(Target::App, "Microphone notice raised: {}", mic_notice_type(*notice));
    warnings.push_back(warning(mic_notice_type(*notice)));
}

// Ends a dictation that is too short without an upload or a history row. The outcome counts as
// neither an error nor a success: the state goes back to idle, while telemetry records `skipped`
// with `success` false.
std::expected<OrderedJson, std::string> skip_short_recording(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, StoppedRecording const& stopped)
{
    log_skipped_transcription(stopped);
    app.emit_all("transcription_result", common::to_ordered(skipped_result(stopped)));
    telemetry::record_telemetry_event("voice_transcription.completed",
        Json { { "duration_secs", stopped.capture.duration_secs }, { "skipped", true }, { "success", false }, { "text_len", 0 } });
    if (auto finished = finish_dictation(app, state, RecordingState::Idle); !finished)
        return std::unexpected(finished.error());
    end_context_session(app, *state, stopped.workflow_id);
    return common::to_ordered(skipped_result(stopped));
}

}

std::expected<OrderedJson, std::string> stop_voice_transcription_flow(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state,
    std::optional<std::string> const& expected_workflow_id)
{
    auto prepared = stop_and_prepare(app, state, expected_workflow_id, StopKind::Voice);
    if (!prepared)
        return std::unexpected(prepared.error());
    StoppedRecording& stopped = *prepared;
    // Tested before the mock mode, so a short recording is skipped there as well.
    if (stopped.below_minimum())
        return skip_short_recording(app, state, stopped);

    auto const profile_id = stopped.session.profile_id;
    // In mock mode this answer takes the place of the upload only; reading, injecting and storing
    // run as they do for an answer of the service.
    Json answer = Json { { "text", "(mock transcription)" } };
    double latency = 0;
    if (!state->mock_backend) {
        auto uploaded = freeze_and_upload(app, *state, stopped, profile_id, latency);
        if (!uploaded)
            return fail_upload(app, state, stopped, profile_id, latency, uploaded.error());
        answer = std::move(*uploaded);
    }

    DictationOutcome outcome = read_dictation_answer(app, answer, stopped, profile_id, latency);
    std::vector<Json> warnings = backend::answer_warning(answer);
    auto text = backend::parse_transcription_text(answer);
    // A reported failure wins over any text in the same answer: nothing is injected and the
    // event's `text` is empty, though `raw` still carries the whole answer.
    if (outcome.failure) {
        logging::warn(Target::App, "Transcription response reported failure; skipping text injection");
        app.emit_all("transcription_result", common::to_ordered(Json { { "raw", answer }, { "text", "" }, { "warnings", warnings } }));
        telemetry::record_telemetry_event("voice_transcription.completed", Json { { "success", false }, { "text_len", 0 } });
        outcome.error = ErrorSource::Dictation;
    } else if (!text) {
        logging::warn(Target::App, "Transcription response missing text");
        // No error is set in this branch; the missing text is reported as a warning and as an
        // unsuccessful telemetry event.
        warnings.push_back(warning("empty_transcription"));
        app.emit_all("transcription_result", common::to_ordered(Json { { "raw", answer }, { "text", "" }, { "warnings", warnings } }));
        telemetry::record_telemetry_event("voice_transcription.completed", Json { { "empty_result", true }, { "success", false }, { "text_len", 0 } });
    } else {
        // Text of only white space gives no reason for a microphone notice, but it still goes
        // through the injection below.
        if (!common::trim_view(*text).empty())
            add_mic_notice(app, stopped, warnings);
        logging::info(Target::App, "Transcription received (len={})", text->size());
        // The operation lock was given up before the upload, so the shared target may have changed
        // since. It is set back to this dictation's own target before `inject_text`, which works
        // with the same state.
        if (stopped.session.target_app)
            state->target_application.set(stopped.session.target_app);
        auto injected = text_injection::inject_text(app, *state, *text);
        // A failed injection does not end the flow: the text still goes out in the event and into
        // the store step, so the user's words are not lost with it.
        if (!injected) {
            logging::warn(Target::App, "Voice transcription inject failed: {}", injected.error());
            outcome.error_text = injected.error();
            outcome.error = ErrorSource::Insertion;
        }
        app.emit_all("transcription_result", common::to_ordered(Json { { "raw", answer }, { "text", *text }, { "warnings", warnings } }));
        telemetry::record_telemetry_event("voice_transcription.completed",
            Json { { "inject_error", injected ? Json(nullptr) : Json(injected.error()) }, { "injected", injected.has_value() },
                { "success", injected.has_value() }, { "text_len", text->size() } });
    }

    // On success the value says whether a history row was written, and is handed to the error
    // event below.
    auto stored = store_dictation(app, *state, stopped, outcome, text, "voice");
    if (!stored)
        return std::unexpected(stored.error());
    // `error_text` decides whether there is an error, and `error` is dereferenced along with it.
    // Code that sets the text must therefore set the source too, as the injection branch does.
    if (outcome.error_text)
        emit_recording_error(app, { *outcome.error, *outcome.error_text, stopped.workflow_id, stopped.audio_path.has_value(), *stored });
    if (auto finished = finish_dictation(app, state, outcome.error_text ? RecordingState::Error : RecordingState::Idle); !finished)
        return std::unexpected(finished.error());
    end_context_session(app, *state, stopped.workflow_id);
    return common::to_ordered(answer);
}

}
