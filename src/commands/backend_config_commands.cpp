// The service configuration as the settings page reads and writes it.

#include "commands/settings_commands.h"
#include "lib/api_key_storage.h"
#include "lib/app_handle.h"
#include "lib/backend_config.h"
#include "lib/backend_url.h"

namespace murmaline::commands {

void register_backend_config_commands(CommandTable& table)
{
    table.add("get_backend_config", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return lib::to_json(lib::load_backend_config(context.app));
    });
    table.add("get_default_backend_url", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return OrderedJson(lib::resolve_backend_url(context.app.env()));
    });
    table.add("get_api_key_storage_mode", Execution::Synchronous, [](CommandContext const&) -> CommandResult {
        return OrderedJson(lib::api_key_storage_mode());
    });
}

}
