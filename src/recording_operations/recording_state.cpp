/*
 * Maps the recording states to the texts used in events and commands, and back. Both directions
 * must know the same words, or a state could be announced that cannot be parsed.
 */
#include "recording_operations/recording_state.h"

namespace murmaline::recording_operations {

std::string_view recording_state_name(RecordingState state)
{
    switch (state) {
    case RecordingState::Idle:
        return "idle";
    case RecordingState::Recording:
        return "recording";
    case RecordingState::Processing:
        return "processing";
    case RecordingState::Error:
        return "error";
    }
    return "idle";
}

// The match is exact: "Idle" or an empty text gives no value, and the caller chooses the fallback.
std::optional<RecordingState> parse_recording_state(std::string_view text)
{
    if (text == "idle")
        return RecordingState::Idle;
    if (text == "recording")
        return RecordingState::Recording;
    if (text == "processing")
        return RecordingState::Processing;
    if (text == "error")
        return RecordingState::Error;
    return std::nullopt;
}

}
