/*
 * Turns each trigger action into a line of text and appends it to a list, so a test can compare
 * which actions ran, with which profile and in what order. No flow is started and the app handles
 * are ignored. Writing and reading the list share a mutex, so actions may arrive from another
 * thread.
 */
#pragma once

#include "triggers/trigger_actions.h"

#include <mutex>
#include <string>
#include <vector>

namespace murmaline::testing {

// Records which flow a trigger set going, as "start_voice_transcription_flow 42",
// "stop_voice_transcription", "stop_recording_workflow 7" (or "... none"), ...
class FakeTriggerActions final : public triggers::TriggerActions {
public:
    void start_voice_transcription_flow(lib::AppHandle&, uint64_t profile_id) override { record("start_voice_transcription_flow " + std::to_string(profile_id)); }
    void start_voice_transcription(lib::AppHandle&) override { record("start_voice_transcription"); }
    void stop_voice_transcription(lib::AppHandle&) override { record("stop_voice_transcription"); }
    void start_recording_workflow_flow(lib::AppHandle&) override { record("start_recording_workflow_flow"); }
    void stop_recording_workflow(lib::AppHandle&, std::optional<uint64_t> profile_id) override
    {
        // A missing profile is spelled out, which keeps it apart from profile 0, recorded as
        // "stop_recording_workflow 0".
        record("stop_recording_workflow " + (profile_id ? std::to_string(*profile_id) : std::string("none")));
    }
    void run_text_action(lib::AppHandle&) override { record("run_text_action"); }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}
