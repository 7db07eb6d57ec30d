/*
 * Turns the active recording into a `StoppedRecording` that both stop flows work from, and holds
 * the upload and upload-failure steps they share. The session is taken and the capture stopped
 * under the operation lock; copies, history audio and the upload come after its release. Later
 * steps get the record as const, so the workflow id, file name and times settled here are the same
 * in the upload, the history row and the events.
 */
#include "recording_operations/stopped_recording.h"

#include "audio/capture_control.h"
#include "backend/backend_client.h"
#include "backend/transcription_upload.h"
#include "audio/level_meter.h"
#include "common/ids.h"
#include "common/log.h"

#include <cmath>
#include "history/history_retention.h"
#include "lib/settings_loaders.h"
#include "recording_operations/recording_events.h"
#include "recording_operations/recording_lock.h"
#include "recording_operations/recording_stop.h"
#include "telemetry/telemetry.h"

namespace murmaline::recording_operations {

using logging::Target;

namespace {

Json level_json(std::optional<audio::AudioLevelSummary> const& level)
{
    if (!level)
        return nullptr;
    return common::to_sorted(audio::to_json(*level));
}

void record_audio_telemetry(audio::AudioCaptureResult const& capture)
{
    // JSON has no number for NaN or infinity, so such a duration is sent as null.
    Json duration = std::isfinite(capture.duration_secs) ? Json(capture.duration_secs) : Json(nullptr);
    telemetry::record_telemetry_event("voice_transcription.audio",
        Json { { "bytes", capture.audio.size() }, { "channels", capture.channels }, { "duration_secs", duration },
            { "level", level_json(capture.level) }, { "sample_rate", capture.sample_rate } });
    if (capture.level)
        logging::info(Target::App, "Audio level summary: {}", level_json(capture.level).dump());
}

}

std::expected<StoppedRecording, std::string> stop_and_prepare(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state,
    std::optional<std::string> const& expected_workflow_id, StopKind kind)
{
    // Held until the capture has stopped, so that no start can slip in between taking the session
    // and freeing the audio input.
    auto guard = acquire_recording_operation_lock(state);
    // If no session can be taken, the flow ends here with the recording state, the LED and the
    // capture untouched.
    auto session = take_recording_session(*state, expected_workflow_id);
    if (!session)
        return std::unexpected(session.error());
    if (kind == StopKind::Voice)
        logging::info(Target::App, "Voice transcription stop requested");
    (void)update_recording_state(app, *state, RecordingState::Processing);
    if (kind == StopKind::Voice) {
        // A failed LED change is only logged: it must not keep the capture from being stopped.
        if (auto led = set_record_led(*state, false); !led)
            logging::warn(Target::App, "Failed to set SpeechMike LED off: {}", led.error());
    }

    auto capture = audio::stop_audio_capture(*state);
    if (!capture) {
        // The lock is still held here, so the error state is set directly and not through
        // `finish_dictation`, which acquires the same lock.
        emit_recording_error(app, { ErrorSource::Audio, capture.error(), std::nullopt, false, false });
        // A voice stop has already switched the LED off above. When the capture stops normally, a
        // workflow stop leaves the LED to `finish_dictation`.
        if (kind == StopKind::Workflow)
            (void)set_record_led(*state, false);
        (void)update_recording_state(app, *state, RecordingState::Error);
        if (session->workflow_id)
            end_context_session(app, *state, *session->workflow_id);
        return std::unexpected(capture.error());
    }
    // From here on a new recording may start and own the shared state, which is why
    // `finish_dictation` looks for an active session before it publishes.
    guard.release();

    StoppedRecording stopped;
    stopped.session = std::move(*session);
    stopped.capture = std::move(*capture);
    // Read from `stopped.session`, since `session` has been moved from. A session without an id
    // gets a fresh one, so the upload, the events and the context calls below can rely on having
    // one.
    stopped.workflow_id = stopped.session.workflow_id.value_or(common::uuid_v4());
    stopped.file_name = "recording." + std::string(capture_extension(stopped.capture));
    log_audio_captured(stopped.capture);
    if (kind == StopKind::Voice) {
        save_debug_copy(app, stopped.capture);
        record_audio_telemetry(stopped.capture);
    }
    stopped.times = capture_times(app, stopped.capture.duration_secs);
    stopped.history = lib::load_history_settings(app);
    stopped.min_seconds = history::min_history_seconds(app.env());
    // `below_minimum` reads both the capture and `min_seconds`, so these must be filled in first.
    // With a minimum of 0.5, a recording of 0.49 s is not eligible and one of exactly 0.5 s is.
    stopped.eligible = stopped.history.enabled && !stopped.below_minimum();
    if (stopped.eligible && stopped.history.save_audio) {
        // A failed save leaves `audio_path` empty and the dictation goes on; the error events
        // later report from that field whether audio was kept.
        auto saved = save_history_audio(app, stopped.capture.audio, capture_extension(stopped.capture), stopped.times.stop);
        if (saved)
            stopped.audio_path = *saved;
        else
            logging::warn(Target::App, "Failed to save history audio: {}", saved.error());
    }
    return stopped;
}

void log_skipped_transcription(StoppedRecording const& stopped)
{
    logging::warn(Target::App, "Skipping backend transcription: duration_secs={:.3f} below min={:.3f}", stopped.capture.duration_secs, stopped.min_seconds);
}

std::expected<Json, std::string> freeze_and_upload(lib::AppHandle& app, lib::AppState& state, StoppedRecording const& stopped,
    std::optional<uint64_t> profile_id, double& latency_seconds)
{
    freeze_context_before_upload(app, state, stopped.workflow_id);
    auto client = backend::clone_backend_client(state);
    auto started = app.clock().monotonic_now();
    auto uploaded = backend::transcribe_upload(client, app.env(), stopped.capture.audio, stopped.file_name, profile_id, stopped.workflow_id, stopped.capture.device_name);
    // Set before the error check, because `fail_upload` stores the latency of a failed upload too.
    // The monotonic clock keeps it right when the system time is changed.
    latency_seconds = std::chrono::duration<double>(app.clock().monotonic_now() - started).count();
    if (!uploaded)
        return std::unexpected(uploaded.error().to_string());
    return std::move(*uploaded);
}

std::unexpected<std::string> fail_upload(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, StoppedRecording const& stopped,
    std::optional<uint64_t> profile_id, double latency_seconds, std::string const& error)
{
    history::FailedTranscription failed { stopped.audio_path, profile_id ? std::optional<int64_t>(static_cast<int64_t>(*profile_id)) : std::nullopt,
        latency_seconds, stopped.capture.duration_secs, stopped.times.start, stopped.times.stop, error };
    // The row is written before the event is sent, because the event tells the front end whether
    // there is one.
    auto recorded = history::record_transcription_history(app, stopped.history, history::MinimumLengthCheck::Apply, failed);
    emit_recording_error(app, { ErrorSource::Dictation, error, stopped.workflow_id, stopped.audio_path.has_value(), recorded.written });
    (void)finish_dictation(app, state, RecordingState::Error);
    end_context_session(app, *state, stopped.workflow_id);
    // The upload's error is the answer even if publishing the end state failed, as that result is
    // dropped above.
    return std::unexpected(error);
}

}
