#pragma once

// The recording-operation lock: a start only tries it, a stop waits for it.
// The guard releases it on destruction unless released earlier (a stop lets
// go as soon as the capture has stopped).

#include "lib/app_state.h"

#include <expected>
#include <memory>
#include <string>

namespace murmaline::recording_operations {

class RecordingOperationGuard {
public:
    explicit RecordingOperationGuard(std::shared_ptr<lib::AppState> state)
        : m_state(std::move(state))
    {
    }
    RecordingOperationGuard(RecordingOperationGuard&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    RecordingOperationGuard& operator=(RecordingOperationGuard&&) = delete;
    ~RecordingOperationGuard() { release(); }

    void release()
    {
        if (m_state)
            m_state->recording_operation_lock.release();
        m_state.reset();
    }

private:
    std::shared_ptr<lib::AppState> m_state;
};

// "recording operation in progress" when another operation holds it.
std::expected<RecordingOperationGuard, std::string> try_lock_recording_operation(std::shared_ptr<lib::AppState> const& state);
RecordingOperationGuard acquire_recording_operation_lock(std::shared_ptr<lib::AppState> const& state);

// Removes the session from its slot. "recording not active" without one;
// "recording session changed" when an expected workflow id differs (the
// session then stays).
std::expected<RecordingSession, std::string> take_recording_session(lib::AppState& state, std::optional<std::string> const& expected_workflow_id);

}
