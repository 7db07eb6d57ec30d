/*
 * Declares the adapter through which triggers reach the recording flows and the text action; it
 * adds no state of its own, and its methods return nothing to the trigger.
 */
#pragma once

#include "triggers/trigger_actions.h"

namespace murmaline::recording_operations {

// What the triggers set going: the recording flows of this program.
class RecordingTriggerActions final : public triggers::TriggerActions {
public:
    void start_voice_transcription_flow(lib::AppHandle& app, uint64_t profile_id) override;
    void start_voice_transcription(lib::AppHandle& app) override;
    void stop_voice_transcription(lib::AppHandle& app) override;
    void start_recording_workflow_flow(lib::AppHandle& app) override;
    // The profile is given here because the workflow session starts without one.
    void stop_recording_workflow(lib::AppHandle& app, std::optional<uint64_t> profile_id) override;
    void run_text_action(lib::AppHandle& app) override;
};

}
