#include "recording_operations/recording_events.h"

namespace murmaline::recording_operations {

OrderedJson recording_event(RecordingState state, int64_t timestamp_ms)
{
    OrderedJson event = OrderedJson::object();
    event["state"] = std::string(recording_state_name(state));
    // The clamp comes before the cast, which would turn -1 into 18446744073709551615.
    event["timestamp_ms"] = static_cast<uint64_t>(timestamp_ms < 0 ? 0 : timestamp_ms);
    return event;
}

std::expected<void, std::string> update_recording_state(lib::AppHandle& app, lib::AppState& state, RecordingState new_state)
{
    // Stored before it is announced, so a window that answers the event by asking for the state
    // reads the new one.
    state.recording_state.set(new_state);
    app.emit_all_badge_main("recording_state", recording_event(new_state, app.clock().wall_ms()));
    return {};
}

std::string_view error_source_name(ErrorSource source)
{
    switch (source) {
    case ErrorSource::Configuration:
        return "configuration";
    case ErrorSource::Capture:
        return "capture";
    case ErrorSource::Audio:
        return "audio";
    case ErrorSource::Dictation:
        return "dictation";
    case ErrorSource::Insertion:
        return "insertion";
    }
    return "dictation";
}

void emit_recording_error(lib::AppHandle& app, RecordingFailure const& failure)
{
    Json payload = {
        { "audio_saved", failure.audio_saved },
        { "history_recorded", failure.history_recorded },
        { "message", failure.message },
        { "source", std::string(error_source_name(failure.source)) },
        { "workflow_id", common::json_or_null(failure.workflow_id) },
    };
    app.emit_all_badge_main("recording_error", common::to_ordered(payload));
}

}
