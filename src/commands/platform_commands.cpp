#include "commands/platform_commands.h"

#include "lib/app_handle.h"
#include "lib/runtime_identity.h"

namespace murmaline::commands {

void register_platform_commands(CommandTable& table)
{
    table.add("get_runtime_identity", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return lib::to_json(lib::runtime_identity(context.app.config().version));
    });
    table.add("get_runtime_storage_paths", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return lib::to_json(context.app.storage_paths());
    });
}

}
