/*
 * Runs the workflow stop, whose answer goes back to the caller and is not injected as text, and
 * holds what surrounds both kinds of stop: publishing the end state, choosing the flow by mode,
 * and the stop at the maximum duration. The flows acquire the operation lock themselves, once to
 * stop the capture and once more in `finish_dictation`, so a caller must not hold it. The
 * functions that choose a flow only look at the session and pass its workflow id on; the flow
 * takes the session itself.
 */
#include "recording_operations/recording_stop.h"

#include "backend/backend_client.h"
#include "backend/transcription_answer.h"
#include "backend/transcription_upload.h"
#include "common/log.h"
#include "history/history_retention.h"
#include "recording_operations/dictation_outcome.h"
#include "recording_operations/recording_events.h"
#include "recording_operations/recording_lock.h"
#include "recording_operations/stopped_recording.h"

namespace murmaline::recording_operations {

using logging::Target;

namespace {

// The members keep the order in which they are added. `backend_response` is null when nothing was
// uploaded, that is for a short recording or in mock-hardware mode.
OrderedJson stop_result(StoppedRecording const& stopped, Json const& backend_response, bool mock)
{
    OrderedJson result = OrderedJson::object();
    result["recording_id"] = common::json_or_null<OrderedJson>(stopped.session.recording_id);
    result["bytes"] = static_cast<uint64_t>(stopped.capture.audio.size());
    result["duration_secs"] = stopped.capture.duration_secs;
    result["backend_response"] = common::to_ordered(backend_response);
    result["mock"] = mock;
    return result;
}

}

std::expected<OrderedJson, std::string> stop_recording_workflow_flow(lib::AppHandle& app, std::optional<uint64_t> profile_id,
    std::shared_ptr<lib::AppState> const& state, std::optional<std::string> const& expected_workflow_id)
{
    auto prepared = stop_and_prepare(app, state, expected_workflow_id, StopKind::Workflow);
    if (!prepared)
        return std::unexpected(prepared.error());
    StoppedRecording& stopped = *prepared;
    // A short recording is a normal result with a null response, not an error. Unlike the voice
    // flow, this one sends no `transcription_result` event.
    if (stopped.below_minimum()) {
        log_skipped_transcription(stopped);
        if (auto finished = finish_dictation(app, state, RecordingState::Idle); !finished)
            return std::unexpected(finished.error());
        end_context_session(app, *state, stopped.workflow_id);
        return stop_result(stopped, nullptr, state->mock_hardware);
    }

    // Stays null unless an upload succeeds; the steps below take null to mean that there was no
    // service answer.
    Json answer = nullptr;
    double latency = 0;
    if (!state->mock_hardware) {
        auto uploaded = freeze_and_upload(app, *state, stopped, profile_id, latency);
        if (!uploaded)
            return fail_upload(app, state, stopped, profile_id, latency, uploaded.error());
        answer = std::move(*uploaded);
    }

    // Without an upload the reader gets an empty object in place of null, and no text is looked
    // for, so the store step still runs with an outcome.
    DictationOutcome outcome = read_dictation_answer(app, answer.is_null() ? Json::object() : answer, stopped, profile_id, latency);
    std::optional<std::string> text = answer.is_null() ? std::nullopt : backend::parse_transcription_text(answer);
    auto stored = store_dictation(app, *state, stopped, outcome, text, "stream");
    if (!stored)
        return std::unexpected(stored.error());
    // Sent after the store step, whose result tells the event whether a history row was written.
    if (outcome.failure)
        emit_recording_error(app, { ErrorSource::Dictation, *outcome.failure, stopped.workflow_id, stopped.audio_path.has_value(), *stored });
    if (auto finished = finish_dictation(app, state, outcome.failure ? RecordingState::Error : RecordingState::Idle); !finished)
        return std::unexpected(finished.error());
    end_context_session(app, *state, stopped.workflow_id);
    // A failure reported inside the answer still returns a result here: the caller gets the raw
    // response, while the event and the error state announce the failure.
    return stop_result(stopped, answer, state->mock_hardware);
}

std::expected<void, std::string> finish_dictation(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, RecordingState final_state)
{
    auto guard = acquire_recording_operation_lock(state);
    // `stop_and_prepare` has taken this dictation's own session, so one found here belongs to a
    // newer recording. If B starts while A is being transcribed, A's end changes neither the LED
    // nor the state, both of which are B's by then, and still counts as success.
    if (state->recording_session.get()) {
        logging::info(Target::App, "Previous dictation finished while a new recording is active; keeping its state");
        return {};
    }
    (void)set_record_led(*state, false);
    return update_recording_state(app, *state, final_state);
}

std::expected<OrderedJson, std::string> stop_active_recording(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state)
{
    std::optional<RecordingSession> session;
    {
        // The lock covers only the copying of the session. It has to be free again before a flow
        // is called, since `stop_and_prepare` acquires it.
        auto guard = acquire_recording_operation_lock(state);
        session = state->recording_session.get();
    }
    if (!session)
        return std::unexpected(std::string("recording not active"));
    if (session->mode == RecordingMode::Voice)
        return stop_voice_transcription_flow(app, state, session->workflow_id);
    return stop_recording_workflow_flow(app, session->profile_id, state, session->workflow_id);
}

void stop_after_max_duration(lib::AppHandle& app, std::string const& workflow_id)
{
    auto state = app.try_app_state();
    if (!state)
        return;
    auto session = state->recording_session.get();
    // An empty workflow id compares unequal to any string, so a session without one is never
    // stopped by the timer. The look is taken without the lock; the flow gets the same id and
    // takes the session under the lock.
    if (!session || session->workflow_id != workflow_id)
        return;
    logging::info(Target::App, "Recording max duration reached; stopping (mode={}, workflow_id={})", session->mode == RecordingMode::Voice ? "voice" : "dual", workflow_id);
    // Nobody waits for the timer's answer, so the flow's result is dropped; the flows report
    // failures through events and the state.
    if (session->mode == RecordingMode::Voice)
        (void)stop_voice_transcription_flow(app, state, workflow_id);
    else
        (void)stop_recording_workflow_flow(app, session->profile_id, state, workflow_id);
}

}
