/*
 * Exposes the sync operations as front-end commands. A handler clones a client from the app state,
 * calls the matching sync function, and shapes its result into a command answer; failures are
 * passed on as they come. The handlers hold no state and make no check for mock mode.
 */
#include "services/sync_commands.h"

#include "backend/backend_client.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/sync_service.h"

namespace murmaline::services {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

backend::BackendClient client_of(CommandContext const& context)
{
    return backend::clone_backend_client(*context.app.app_state());
}

// Answers with a bare number. It is 0 both when sync is switched off and when the pull found no
// usable item.
CommandResult pull(CommandContext const& context)
{
    auto count = sync_pull(context.app, client_of(context));
    if (!count)
        return std::unexpected(count.error());
    return OrderedJson(*count);
}

CommandResult list_devices(CommandContext const& context)
{
    return sync_list_devices(client_of(context));
}

CommandResult delete_cloud_item(CommandContext const& context)
{
    // Read before the client is cloned, so a missing id ends the command before any request.
    auto item_id = context.args.text("itemId");
    if (!item_id)
        return std::unexpected(item_id.error());
    if (auto deleted = sync_delete_cloud_item(context.app, client_of(context), *item_id); !deleted)
        return std::unexpected(deleted.error());
    return OrderedJson(nullptr);
}

CommandResult purge_all(CommandContext const& context)
{
    auto deleted = sync_purge_all(context.app, client_of(context));
    if (!deleted)
        return std::unexpected(deleted.error());
    // An object with one member, unlike the bare number that pull returns.
    return OrderedJson { { "deleted", *deleted } };
}

}

void register_sync_commands(commands::CommandTable& table)
{
    table.add("sync_pull", Execution::Asynchronous, pull);
    table.add("sync_list_devices", Execution::Asynchronous, list_devices);
    table.add("sync_delete_cloud_item", Execution::Asynchronous, delete_cloud_item);
    table.add("sync_purge_all", Execution::Asynchronous, purge_all);
}

}
