/*
 * Controls who may start or end a recording: a caller first obtains the operation lock as a guard,
 * then a stop takes the session out of its slot and owns it from there on.
 */
#include "recording_operations/recording_lock.h"

namespace murmaline::recording_operations {

std::expected<RecordingOperationGuard, std::string> try_lock_recording_operation(std::shared_ptr<lib::AppState> const& state)
{
    if (!state->recording_operation_lock.try_acquire())
        return std::unexpected(std::string("recording operation in progress"));
    // The guard adopts a lock that is already held; built without one, it would release somebody
    // else's.
    return RecordingOperationGuard(state);
}

RecordingOperationGuard acquire_recording_operation_lock(std::shared_ptr<lib::AppState> const& state)
{
    state->recording_operation_lock.acquire();
    return RecordingOperationGuard(state);
}

std::expected<RecordingSession, std::string> take_recording_session(lib::AppState& state, std::optional<std::string> const& expected_workflow_id)
{
    return state.recording_session.with([&](std::optional<RecordingSession>& slot) -> std::expected<RecordingSession, std::string> {
        if (!slot)
            return std::unexpected(std::string("recording not active"));
        // A session without an id also differs from an expected one.
        if (expected_workflow_id && slot->workflow_id != expected_workflow_id)
            return std::unexpected(std::string("recording session changed"));
        // A moved-from optional still holds a value; only the reset marks the slot as empty.
        RecordingSession session = std::move(*slot);
        slot.reset();
        return session;
    });
}

}
