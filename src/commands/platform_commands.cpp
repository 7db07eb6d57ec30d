#include "commands/platform_commands.h"

#include "lib/app_handle.h"
#include "lib/runtime_identity.h"

#include "common/text.h"

#include <array>
#include <optional>
#include <string_view>

namespace murmaline::commands {

namespace {

// The value after "=", already lower-cased; untrimmed, so " yes" decides nothing.
std::optional<bool> switch_value(std::string_view value)
{
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    return std::nullopt;
}

}

bool advanced_settings_enabled(std::vector<std::string> const& args)
{
    static constexpr std::array<std::string_view, 2> flags = { "--show-advanced-settings", "--advanced-settings" };
    bool enabled = false;
    for (size_t index = 1; index < args.size(); ++index) {
        std::string const argument = common::ascii_lower(common::trim(args[index]));
        for (auto flag : flags) {
            if (argument == flag) {
                enabled = true;
                break;
            }
            if (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=') {
                if (auto value = switch_value(std::string_view(argument).substr(flag.size() + 1)))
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
    table.add("is_packaged_app", Execution::Synchronous, [](CommandContext const&) -> CommandResult {
        return OrderedJson(false);
    });
    table.add("is_advanced_settings_enabled", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return OrderedJson(advanced_settings_enabled(context.app.args()));
    });
}

}
