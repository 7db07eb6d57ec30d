#include "recording_operations/recording_commands.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "recording_operations/recording_events.h"

namespace murmaline::recording_operations {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

void register_recording_commands(commands::CommandTable& table)
{
    table.add("get_recording_state", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto state = context.app.app_state();
        return recording_event(state->recording_state.get(), context.app.clock().wall_ms());
    });
    table.add("set_recording_state", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto value = context.args.text("value");
        if (!value)
            return std::unexpected(value.error());
        RecordingState target = parse_recording_state(*value).value_or(RecordingState::Idle);
        auto updated = update_recording_state(context.app, *context.app.app_state(), target);
        if (!updated)
            return std::unexpected(updated.error());
        return OrderedJson(nullptr);
    });
}

}
