/*
 * Exposes the permission operations as commands that answer a JSON boolean, or an error text when
 * an operation fails. Each handler fetches the probe from the app state on every call, asks it,
 * and opens a settings pane where the user may have to act. None of them waits for the user to
 * finish in that pane, so a false answer describes only the moment of the call.
 */
#include "platform/permission_commands.h"

#include "audio/capture_control.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "platform/permissions.h"

namespace murmaline::platform {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

std::shared_ptr<PermissionProbe> probe_of(CommandContext const& context)
{
    return audio::permission_probe_of(*context.app.app_state());
}

CommandResult open_microphone_settings(CommandContext const& context)
{
    if (auto opened = open_microphone_privacy_settings({ context.app.env() }); !opened)
        return std::unexpected(opened.error());
    return OrderedJson(microphone_authorization_status(*probe_of(context)) == MicrophoneStatus::Authorized);
}

CommandResult request_microphone(CommandContext const& context)
{
    auto granted = request_microphone_permission(*probe_of(context));
    if (!granted)
        return std::unexpected(granted.error());
    if (*granted)
        return OrderedJson(true);
    // Only a refusal gets here; a request that timed out has already returned its error and opens
    // no pane.
    if (auto opened = open_microphone_privacy_settings({ context.app.env() }); !opened)
        return std::unexpected(opened.error());
    return OrderedJson(false);
}

CommandResult open_accessibility_settings(CommandContext const& context)
{
    auto probe = probe_of(context);
    if (probe->accessibility_trusted_prompting())
        return OrderedJson(true);
    if (auto opened = open_accessibility_privacy_settings({ context.app.env() }); !opened)
        return std::unexpected(opened.error());
    // Asked again without a prompt, to catch a grant that took effect while the pane was being
    // opened.
    return OrderedJson(probe->accessibility_trusted());
}

}

void register_permission_commands(commands::CommandTable& table)
{
    table.add("open_microphone_settings", Execution::Synchronous, open_microphone_settings);
    table.add("request_microphone_permission", Execution::Synchronous, request_microphone);
    table.add("open_accessibility_settings", Execution::Synchronous, open_accessibility_settings);
}

}
