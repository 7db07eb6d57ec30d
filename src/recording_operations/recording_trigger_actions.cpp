/*
 * Connects the triggers to the recording flows and the text action. Each method fetches the shared
 * state from the app handle, calls one flow and drops its result. The stops pass no expected
 * workflow id, so they are not tied to a particular recording.
 */
#include "recording_operations/recording_trigger_actions.h"

#include "lib/app_handle.h"
#include "recording_operations/recording_start.h"
#include "recording_operations/recording_stop.h"
#include "text_actions/text_action_flow.h"

namespace murmaline::recording_operations {

// The flows report their own failures through events and logs; a trigger
// has no one to answer.

void RecordingTriggerActions::start_voice_transcription_flow(lib::AppHandle& app, uint64_t profile_id)
{
    (void)recording_operations::start_voice_transcription_flow(app, app.app_state(), profile_id);
}

// Without a profile the flow cannot record: unless it is refused earlier, it emits a configuration
// error and sets the Error state.
void RecordingTriggerActions::start_voice_transcription(lib::AppHandle& app)
{
    (void)recording_operations::start_voice_transcription_flow(app, app.app_state(), std::nullopt);
}

void RecordingTriggerActions::stop_voice_transcription(lib::AppHandle& app)
{
    (void)stop_voice_transcription_flow(app, app.app_state(), std::nullopt);
}

// The namespace is spelled out because the member of the same name hides the free function here.
void RecordingTriggerActions::start_recording_workflow_flow(lib::AppHandle& app)
{
    (void)recording_operations::start_recording_workflow_flow(app, app.app_state());
}

void RecordingTriggerActions::stop_recording_workflow(lib::AppHandle& app, std::optional<uint64_t> profile_id)
{
    (void)stop_recording_workflow_flow(app, profile_id, app.app_state(), std::nullopt);
}

void RecordingTriggerActions::run_text_action(lib::AppHandle& app)
{
    (void)text_actions::run_text_action(app, *app.app_state(), std::nullopt);
}

}
