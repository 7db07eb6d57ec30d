/*
 * Answers questions about the running program: its identity, its storage paths, whether it is
 * packaged, and whether its arguments turn on the advanced settings.
 */
#include "commands/platform_commands.h"

#include "lib/app_handle.h"
#include "common/env.h"
#include "common/text.h"
#include "lib/runtime_identity.h"

namespace murmaline::commands {

bool advanced_settings_enabled(std::vector<std::string> const& args)
{
    bool enabled = false;
    // Starts at 1 because the first argument is by convention the program's name.
    for (size_t i = 1; i < args.size(); ++i) {
        std::string argument = common::ascii_lower(common::trim_view(args[i]));
        for (std::string_view flag : { "--show-advanced-settings", "--advanced-settings" }) {
            if (argument == flag) {
                enabled = true;
                break;
            }
            // The '=' check keeps a longer option that merely begins with a flag from matching.
            if (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=') {
                // A value that cannot be read as a boolean leaves the earlier result standing.
                // With "=false" followed by a bare flag, the later one wins and the answer is
                // true.
                if (auto value = common::parse_env_bool(std::string_view(argument).substr(flag.size() + 1)))
                    enabled = *value;
                break;
            }
        }
    }
    return enabled;
}

void register_platform_commands(CommandTable& table)
{
    table.add("get_runtime_identity", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return lib::to_json(lib::runtime_identity(context.app.config().version));
    });
    table.add("get_runtime_storage_paths", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return lib::to_json(context.app.storage_paths());
    });
    // Answers false whatever the installation.
    table.add("is_packaged_app", Execution::Synchronous, [](CommandContext const&) -> CommandResult { return false; });
    table.add("is_advanced_settings_enabled", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return advanced_settings_enabled(context.app.args());
    });
}

}
