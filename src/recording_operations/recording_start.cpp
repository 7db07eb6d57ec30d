#include "recording_operations/recording_start.h"

#include "audio/capture_control.h"
#include "common/ids.h"
#include "common/log.h"
#include "common/panic.h"
#include "lib/settings_loaders.h"
#include "text_injection/text_injection.h"
#include "recording_operations/recording_events.h"
#include "recording_operations/recording_lock.h"
#include "recording_operations/recording_stop.h"
#include "services/context_prefetch.h"
#include "services/context_service.h"
#include "services/context_service_client.h"
#include "services/context_session_slot.h"
#include "speechmike/speechmike_shared.h"
#include "telemetry/telemetry.h"


namespace murmaline::recording_operations {

using logging::Target;

namespace {

std::string_view mode_name(RecordingMode mode)
{
    return mode == RecordingMode::Voice ? "voice" : "dual";
}

// A failed start after the session was stored: the failure is announced,
// the state is error, and the session and its context are gone.
std::string fail_start(lib::AppHandle& app, lib::AppState& state, ErrorSource source, std::string message, std::string const& workflow_id)
{
    // The caller still holds the operation lock here, so no other start can slip in between the
    // announced failure and the emptied slot.
    emit_recording_error(app, { source, message, workflow_id, false, false });
    (void)update_recording_state(app, state, RecordingState::Error);
    state.recording_session.set(std::nullopt);
    services::clear_context_session_for_workflow(app, state, workflow_id);
    return message;
}

// Without a SpeechMike this counts as success, so callers need no check of their own.
std::expected<void, std::string> switch_led_on(lib::AppState& state)
{
    if (!state.speechmike)
        return {};
    auto switched = speechmike::set_speechmike_led(*state.speechmike, true);
    if (!switched)
        return std::unexpected(switched.error().to_string());
    return {};
}

// The common part of both starts once the session is decided: context
// begin, capture, prefetch. Answers the error text of a failure.
std::expected<void, std::string> open_recording(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, RecordingSession session)
{
    // The session must carry a workflow id, as dereferencing an empty optional is undefined. Both
    // starts fill it with a fresh UUID.
    std::string const workflow_id = *session.workflow_id;
    state->recording_session.set(session);
    services::reset_context_session(app, *state, workflow_id);

    auto service = services::context_service_for(*state);
    logging::info(Target::App, "Context prefetch begin | workflow_id={} | mode={} | profile_id={}", workflow_id, mode_name(session.mode),
        logging::optional_text(session.profile_id ? std::optional<std::string>(std::to_string(*session.profile_id)) : std::nullopt));
    auto begun = services::begin_context_prefetch(*service, workflow_id, std::string(mode_name(session.mode)), session.profile_id);
    if (!begun)
        return std::unexpected(fail_start(app, *state, ErrorSource::Dictation, "context prefetch begin failed: " + begun.error(), workflow_id));

    // Recorded before the capture opens, so a voice start is counted even when the microphone then
    // fails. A dual start records no event here.
    if (session.mode == RecordingMode::Voice)
        telemetry::record_telemetry_event("voice_transcription.start", Json { { "mode", "voice" } });

    auto captured = audio::start_audio_capture_with_permission(app, *state, recording_sample_rate, recording_channels);
    if (!captured)
        return std::unexpected(fail_start(app, *state, ErrorSource::Audio, captured.error(), workflow_id));

    // Spawned only once the capture runs, so a failed capture start leaves no prefetch task
    // behind.
    services::spawn_context_prefetch(app, { workflow_id, std::string(mode_name(session.mode)), session.profile_id });
    return {};
}

}

std::expected<void, std::string> start_voice_transcription_flow(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state, std::optional<uint64_t> profile_id)
{
    auto guard = try_lock_recording_operation(state);
    if (!guard)
        return std::unexpected(guard.error());
    if (state->recording_session.get()) {
        logging::warn(Target::App, "Voice transcription already active, ignoring start request");
        return std::unexpected(std::string("recording already active"));
    }
    logging::info(Target::App, "Voice transcription start requested");
    if (!profile_id) {
        std::string const message = "voice profile id required (configure triggers)";
        logging::warn(Target::App, "Voice transcription requested without profile id (configure triggers).");
        emit_recording_error(app, { ErrorSource::Configuration, message, std::nullopt, false, false });
        (void)update_recording_state(app, *state, RecordingState::Error);
        return std::unexpected(message);
    }
    logging::info(Target::App, "Voice transcription profile_id={}", logging::optional_text(std::to_string(*profile_id)));

    std::string const workflow_id = common::uuid_v4();
    uint64_t const max_seconds = lib::load_recording_max_seconds(app);
    if (auto remembered = text_injection::remember_frontmost_app(app, *state); !remembered) {
        emit_recording_error(app, { ErrorSource::Capture, remembered.error(), workflow_id, false, false });
        (void)update_recording_state(app, *state, RecordingState::Error);
        return std::unexpected(remembered.error());
    }
    RecordingSession session { profile_id, RecordingMode::Voice, std::nullopt, workflow_id, state->target_application.get() };
    if (auto opened = open_recording(app, state, session); !opened)
        return opened;

    if (auto led = switch_led_on(*state); !led)
        logging::warn(Target::App, "Failed to set SpeechMike LED on: {}", led.error());
    // A failed state emission leaves the capture running; the next stop ends it.
    if (auto updated = update_recording_state(app, *state, RecordingState::Recording); !updated)
        return updated;
    spawn_max_duration_timer(app, workflow_id, max_seconds);
    return {};
}

// The profile stays empty in this session and arrives with the stop instead. A refused start is
// only answered, without an event or a state change.
std::expected<OrderedJson, std::string> start_recording_workflow_flow(lib::AppHandle& app, std::shared_ptr<lib::AppState> const& state)
{
    auto guard = try_lock_recording_operation(state);
    if (!guard)
        return std::unexpected(guard.error());
    if (state->recording_session.get())
        return std::unexpected(std::string("recording already active"));

    std::string const workflow_id = common::uuid_v4();
    uint64_t const max_seconds = lib::load_recording_max_seconds(app);
    RecordingSession session { std::nullopt, RecordingMode::Dual, std::nullopt, workflow_id, std::nullopt };
    if (auto opened = open_recording(app, state, session); !opened)
        return std::unexpected(opened.error());

    // Armed before the state is announced, so the length limit holds even if that step answers an
    // error.
    spawn_max_duration_timer(app, workflow_id, max_seconds);
    (void)switch_led_on(*state);
    if (auto updated = update_recording_state(app, *state, RecordingState::Recording); !updated)
        return std::unexpected(updated.error());
    return OrderedJson { { "recording_id", nullptr } };
}

void spawn_max_duration_timer(lib::AppHandle& app, std::optional<std::string> const& workflow_id, uint64_t seconds)
{
    if (!workflow_id || seconds == 0)
        return;
    // Real time on purpose: the timer outlives any test clock. It is never
    // cancelled; once the dictation has ended it finds no matching session
    // and does nothing. All such timers share the runtime's timer thread.
    app.runtime().spawn_after(std::chrono::seconds(seconds), [&app, workflow_id = *workflow_id] { stop_after_max_duration(app, workflow_id); });
}

}
