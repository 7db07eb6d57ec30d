/*
 * Registers the front-end commands that ask the service about itself, each of which answers one
 * JSON value or an error text. Commands for the configured service are rows of one table and share
 * run_configured, which picks the mock answer or a real request. The command for an address being
 * typed in has its own handler, because it checks its argument and builds its own client. Both
 * paths end in to_command_result.
 */
#include "services/service_info_commands.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/service_info.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

// The seconds allowed to the version check of an address being typed in.
constexpr uint64_t typed_address_timeout_secs = 10;

// Takes the answer by value so that its JSON can be moved out; a BackendError is reduced to its
// text here.
CommandResult to_command_result(ServiceAnswer answer)
{
    if (!answer)
        return std::unexpected(answer.error().text());
    return common::to_ordered(std::move(*answer));
}

// A command that asks the configured service one thing.
struct ConfiguredServiceCommand {
    char const* name;
    // Written at debug level before anything else; none when null.
    char const* requested_line;
    // Used instead of `request` when mock_backend is set, so no client is built then.
    Json (*mock_answer)();
    ServiceAnswer (*request)(backend::BackendClient const&);
};

constexpr ConfiguredServiceCommand configured_service_commands[] = {
    { "backend_get_version", "backend_get_version requested", &mock_backend_version, &get_backend_version },
    { "backend_get_client_info", "backend_get_client_info requested", &mock_client_info, &get_client_info },
    { "backend_health_check", "backend_health_check requested", &mock_health, &get_backend_health },
    { "backend_get_default_dictation_profile", nullptr, &mock_default_dictation_profile, &get_default_dictation_profile },
    { "backend_list_profiles", "backend_list_profiles requested", &mock_profiles, &list_profiles },
};

CommandResult run_configured(ConfiguredServiceCommand const& command, CommandContext const& context)
{
    if (command.requested_line)
        logging::debug(logging::Target::Commands, "{}", command.requested_line);
    auto state = context.app.app_state();
    if (state->mock_backend)
        return common::to_ordered(command.mock_answer());
    // The request runs on a clone, not on the client in the shared state.
    backend::BackendClient client = backend::clone_backend_client(*state);
    return to_command_result(command.request(client));
}

// Has no mock_backend branch: in mock-service mode the canned transport answers the version
// request.
CommandResult get_version_for_url(CommandContext const& context)
{
    auto base_url = context.args.text("baseUrl");
    if (!base_url)
        return std::unexpected(base_url.error());
    logging::debug(logging::Target::Commands, "backend_get_version_for_url requested");
    // Only the check trims: "   " is refused, while " host " goes on as typed.
    if (common::trim_view(*base_url).empty())
        return std::unexpected(std::string("base_url is required"));
    backend::BackendClient client = backend::fresh_backend_client(*context.app.app_state(), *base_url);
    // Must precede the request; it changes this one client only.
    client.timeout_secs = typed_address_timeout_secs;
    return to_command_result(get_backend_version(client));
}

}

void register_service_info_commands(commands::CommandTable& table)
{
    // The lambda keeps a reference to its row, which is sound because the table has static
    // storage. A row copied into a local variable would be gone by the time the command runs.
    for (auto const& command : configured_service_commands)
        table.add(command.name, Execution::Asynchronous, [&command](CommandContext const& context) { return run_configured(command, context); });
    table.add("backend_get_version_for_url", Execution::Asynchronous, &get_version_for_url);
}

}
