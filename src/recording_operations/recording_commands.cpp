/*
 * Binds command names to the recording flows, so that a call from the front end ends in a start, a
 * stop or an access to the displayed state. The starts and stops are registered as asynchronous,
 * the two state commands as synchronous. Each handler reads its arguments first and returns their
 * error before any flow runs.
 */
#include "recording_operations/recording_commands.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "common/log.h"
#include "recording_operations/recording_events.h"
#include "recording_operations/recording_start.h"
#include "recording_operations/recording_stop.h"

namespace murmaline::recording_operations {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

// Fits a flow without an answer to the command result: success becomes JSON null, the error text
// passes through unchanged.
CommandResult null_or_error(std::expected<void, std::string> const& result)
{
    if (!result)
        return std::unexpected(result.error());
    return OrderedJson(nullptr);
}

void register_start_and_stop_commands(commands::CommandTable& table)
{
    table.add("start_voice_transcription", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        return null_or_error(start_voice_transcription_flow(context.app, context.app.app_state(), std::nullopt));
    });
    table.add("start_recording_workflow", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        return start_recording_workflow_flow(context.app, context.app.app_state());
    });
    table.add("toggle_voice_transcription_for_profile", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto profile_id = context.args.u64("profileId");
        if (!profile_id)
            return std::unexpected(profile_id.error());
        auto state = context.app.app_state();
        // This look is taken without the operation lock and only picks the branch. The start flow
        // tests the session again under the lock, so a recording that appeared in between gives
        // "recording already active".
        bool active = state->recording_session.get().has_value();
        logging::info(logging::Target::App, "Onboarding trial shortcut fallback: profile_id={} active={}", *profile_id, active);
        // The answer or error of the stop is not passed on; the caller gets null in both cases.
        if (active) {
            (void)stop_voice_transcription_flow(context.app, state, std::nullopt);
            return OrderedJson(nullptr);
        }
        return null_or_error(start_voice_transcription_flow(context.app, state, *profile_id));
    });
    table.add("stop_voice_transcription", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        return stop_voice_transcription_flow(context.app, context.app.app_state(), std::nullopt);
    });
    table.add("stop_recording_workflow", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto profile_id = context.args.optional_u64("profileId");
        if (!profile_id)
            return std::unexpected(profile_id.error());
        return stop_recording_workflow_flow(context.app, *profile_id, context.app.app_state(), std::nullopt);
    });
    table.add("stop_active_recording", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        return stop_active_recording(context.app, context.app.app_state());
    });
}

}

void register_recording_commands(commands::CommandTable& table)
{
    register_start_and_stop_commands(table);
    // The timestamp is the time of this query, not of the last state change.
    table.add("get_recording_state", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto state = context.app.app_state();
        return recording_event(state->recording_state.get(), context.app.clock().wall_ms());
    });
    // Changes and announces the displayed state only. Session slot and capture stay as they are,
    // so setting "recording" starts nothing.
    table.add("set_recording_state", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto value = context.args.text("value");
        if (!value)
            return std::unexpected(value.error());
        // Text that is no state name counts as idle instead of failing: "paused" sets Idle.
        RecordingState target = parse_recording_state(*value).value_or(RecordingState::Idle);
        auto updated = update_recording_state(context.app, *context.app.app_state(), target);
        if (!updated)
            return std::unexpected(updated.error());
        return OrderedJson(nullptr);
    });
}

}
