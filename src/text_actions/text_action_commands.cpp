/*
 * Binds the command name to the text action run. The argument is read first, and an error in it is
 * answered before the run starts.
 */
#include "text_actions/text_action_commands.h"

#include "lib/app_handle.h"
#include "text_actions/text_action_flow.h"

namespace murmaline::text_actions {

void register_text_action_commands(commands::CommandTable& table)
{
    table.add("trigger_text_action", commands::Execution::Asynchronous, [](commands::CommandContext const& context) -> commands::CommandResult {
        auto mock_text = context.args.optional_text("mockText");
        if (!mock_text)
            return std::unexpected(mock_text.error());
        return run_text_action(context.app, *context.app.app_state(), *mock_text);
    });
}

}
