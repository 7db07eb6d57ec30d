#pragma once

// What a trigger can set going: the recording flows and the text action. The
// action task only chooses among them; the flows serialise themselves with
// the recording-operation lock, emit their own events and report their own
// failures, so the task drops every result.

#include <cstdint>
#include <optional>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::triggers {

// Called on the task runtime's threads.
class TriggerActions {
public:
    virtual ~TriggerActions() = default;
    // Starts a voice dictation with the profile.
    virtual void start_voice_transcription_flow(lib::AppHandle& app, uint64_t profile_id) = 0;
    // The `start_voice_transcription` command's body: no profile id.
    virtual void start_voice_transcription(lib::AppHandle& app) = 0;
    // The `stop_voice_transcription` command's body.
    virtual void stop_voice_transcription(lib::AppHandle& app) = 0;
    virtual void start_recording_workflow_flow(lib::AppHandle& app) = 0;
    // The `stop_recording_workflow` command's body.
    virtual void stop_recording_workflow(lib::AppHandle& app, std::optional<uint64_t> profile_id) = 0;
    // The text action, without a mock text.
    virtual void run_text_action(lib::AppHandle& app) = 0;
};

}
