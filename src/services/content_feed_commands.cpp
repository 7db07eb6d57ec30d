/*
 * Handlers that fetch published content: the feed, one item and access to an asset. Each reads its
 * text arguments in a fixed order and reports the first failure, then branches on mock mode before
 * it clones the client. The item and asset handlers also check the identifier that becomes part of
 * the request path, because the request functions require a valid one.
 */
#include "services/content_feed_commands.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/content_feed.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

// Shared ending of the live branches: the structured service error becomes its text, and an answer
// is moved into ordered JSON.
CommandResult to_command_result(ContentAnswer answer)
{
    if (!answer)
        return std::unexpected(answer.error().text());
    return common::to_ordered(std::move(*answer));
}

CommandResult content_feed(CommandContext const& context)
{
    auto channel = context.args.text("channel");
    if (!channel)
        return std::unexpected(channel.error());
    // The locale is required in mock mode too, although the mock feed is built from the channel
    // alone.
    auto locale = context.args.text("locale");
    if (!locale)
        return std::unexpected(locale.error());
    auto state = context.app.app_state();
    if (state->mock_backend)
        return common::to_ordered(mock_content_feed(*channel));
    return to_command_result(get_content_feed(backend::clone_backend_client(*state), *channel, *locale));
}

CommandResult content_item(CommandContext const& context)
{
    auto slug = context.args.text("slug");
    if (!slug)
        return std::unexpected(slug.error());
    auto channel = context.args.text("channel");
    if (!channel)
        return std::unexpected(channel.error());
    auto locale = context.args.text("locale");
    if (!locale)
        return std::unexpected(locale.error());
    auto state = context.app.app_state();
    // The mock item echoes whatever slug it is given.
    if (state->mock_backend)
        return common::to_ordered(mock_content_item(*slug, *channel, *locale));
    backend::BackendClient client = backend::clone_backend_client(*state);
    // The check comes before any request, so a slug such as "a/b", "News" or an empty one ends
    // here with an error and nothing is sent.
    if (!is_valid_content_slug(*slug))
        return std::unexpected(std::string("Invalid content slug"));
    return to_command_result(get_content_item(client, *slug, *channel, *locale));
}

CommandResult content_asset_access(CommandContext const& context)
{
    auto asset_id = context.args.text("assetId");
    if (!asset_id)
        return std::unexpected(asset_id.error());
    auto channel = context.args.text("channel");
    if (!channel)
        return std::unexpected(channel.error());
    auto state = context.app.app_state();
    // Mock mode has no assets to offer and answers with an error before the id is looked at, so a
    // malformed id gets this message there and not the one below.
    if (state->mock_backend)
        return std::unexpected(std::string("Mock content assets are unavailable"));
    backend::BackendClient client = backend::clone_backend_client(*state);
    // The id must be valid before it is placed in the path: 63 characters, or 64 with an
    // upper-case "A", are refused without a request.
    if (!is_valid_content_asset_id(*asset_id))
        return std::unexpected(std::string("Invalid content asset id"));
    return to_command_result(request_content_asset_access(client, *asset_id, *channel));
}

}

void register_content_feed_commands(commands::CommandTable& table)
{
    table.add("backend_content_feed", Execution::Asynchronous, &content_feed);
    table.add("backend_content_item", Execution::Asynchronous, &content_item);
    table.add("backend_content_asset_access", Execution::Asynchronous, &content_asset_access);
}

}
