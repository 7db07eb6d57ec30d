/*
 * Joins the updater to the application's commands. A check resolves the channel's feed, builds an
 * updater for it and stores what it finds in the `pending_update` slot of the application state;
 * an install takes the update from that slot, so a check must have succeeded first. Both work on
 * an `UpdaterContext`, gathered afresh for each command. The slot is emptied when a check finds
 * nothing, and refilled when an install fails after taking the update.
 */
#include "updates/updater_commands.h"

#include "backend/curl_transport.h"
#include "common/log.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "updates/download_events.h"
#include "updates/install_location.h"
#include "updates/update_channel.h"
#include "updates/updater.h"

#include <fmt/format.h>

#ifndef MURMALINE_VERSION
#    define MURMALINE_VERSION "0.0.0"
#endif

namespace murmaline::updater {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

PendingUpdate pending_from(FoundUpdate found, std::string channel, bool allow_downgrades, std::string current_version)
{
    PendingUpdate update;
    update.channel = std::move(channel);
    update.allow_downgrades = allow_downgrades;
    update.current_version = std::move(current_version);
    update.version = found.manifest.version_text;
    update.date = std::move(found.manifest.date);
    update.body = std::move(found.manifest.notes);
    update.platform_key = std::move(found.platform_key);
    update.package_url = std::move(found.package.url);
    update.signature = std::move(found.package.signature);
    update.raw_manifest = std::move(found.manifest.raw);
    return update;
}

// Without `feed_url` the endpoints of the settings stay in place, as on install, where the pending
// update already holds the package address. With downgrades allowed, a running 1.4.0 accepts an
// offered 1.3.2; otherwise the builder's default comparison applies.
std::expected<Updater, std::string> build_updater(UpdaterContext const& context, std::optional<std::string> const& feed_url, bool allow_downgrades)
{
    UpdaterBuilder builder(context.settings, context.current_version, context.platform_key, context.transport);
    if (feed_url) {
        if (auto configured = builder.set_endpoint(*feed_url); !configured)
            return std::unexpected("Failed to configure updater endpoint: " + configured.error());
    }
    // Any other version counts, so an older release of the other channel is
    // offered too.
    if (allow_downgrades)
        builder.set_version_comparison([](SemanticVersion const& current, SemanticVersion const& offered) { return offered != current; });
    auto updater = builder.build();
    if (!updater)
        return std::unexpected("Failed to create updater: " + updater.error());
    return updater;
}

// Both arguments are read before the state is touched, so a bad one leaves an earlier pending
// update alone. An omitted `allowDowngrades` counts as false, while one of the wrong type is an
// error.
CommandResult check_command(CommandContext const& context)
{
    auto channel = context.args.text("channel");
    if (!channel)
        return std::unexpected(channel.error());
    auto allow_downgrades = context.args.optional_boolean("allowDowngrades");
    if (!allow_downgrades)
        return std::unexpected(allow_downgrades.error());
    auto state = context.app.app_state();
    return check_update_channel(*state, updater_context(context.app, *state), *channel, allow_downgrades->value_or(false));
}

CommandResult install_command(CommandContext const& context)
{
    auto state = context.app.app_state();
    return install_pending_update(*state, updater_context(context.app, *state));
}

}

UpdaterContext updater_context(lib::AppHandle const& app, lib::AppState const& state)
{
    UpdaterContext context;
    context.settings = app.config().updater;
    context.embedded_config_text = app.config().embedded_config_text;
    context.current_version = state.app_version;
    context.platform_key = current_platform_key();
    context.development_identity = app.profile().dev_mode;
    context.executable = app.executable_path();
    context.transport = state.mock_backend ? backend::canned_transport() : backend::shared_http_transport();
    // Holds `app` by reference, so the context and its copies must not outlive the application
    // handle.
    context.emit_download_event = [&app](OrderedJson const& payload) { app.emit_all(download_event_name, payload); };
    return context;
}

// Errors return before the slot is written, so a failed check keeps the update found by an earlier
// one. Only a completed check replaces or clears it.
CommandResult check_update_channel(lib::AppState& state, UpdaterContext const& context, std::string_view channel_text, bool allow_downgrades)
{
    std::string channel = normalize_channel(channel_text);
    auto feed_url = channel_feed_url(release_base_from_config_text(context.embedded_config_text), channel);
    if (!feed_url)
        return std::unexpected(feed_url.error());
    auto updater = build_updater(context, *feed_url, allow_downgrades);
    if (!updater)
        return std::unexpected(updater.error());

    auto found = updater->check();
    // Three outcomes are folded into this optional: an update, no newer version, and a feed
    // without this platform. The last two both leave it empty.
    std::optional<FoundUpdate> update;
    if (found) {
        update = std::move(*found);
    } else if (found.error().kind == CheckError::Kind::NoPlatformEntry) {
        logging::warn(logging::Target::Commands, "Updater feed {} has no entry for this platform; treating as up to date", *feed_url);
    } else {
        return std::unexpected("Failed to check updates: " + found.error().message);
    }

    if (!update) {
        // Clears the result of an earlier check, which an install would otherwise still pick up.
        // The null answer tells the front end that there is no update.
        state.pending_update.set(nullptr);
        return OrderedJson(nullptr);
    }
    auto pending = std::make_shared<PendingUpdate>(pending_from(std::move(*update), channel, allow_downgrades, context.current_version));
    state.pending_update.set(pending);
    return updater_metadata(*pending);
}

// The order of the steps decides what survives a failure: refusals before the exchange leave the
// slot as it was, and later failures put the update back. After a success the slot stays empty.
CommandResult install_pending_update(lib::AppState& state, UpdaterContext const& context)
{
    if (context.development_identity)
        return std::unexpected(std::string("Updates cannot be installed from a development build."));
    // A program this user cannot replace is refused before the update is
    // taken out of its slot or anything is fetched: it stays pending.
    if (state.pending_update.get()) {
        // Looked at only when something is pending, so with an empty slot the user is told to run
        // a check and not that the program can't be replaced.
        if (auto replaceable = check_replaceable_executable(context.executable); !replaceable)
            return std::unexpected("Failed to install update: " + replaceable.error());
    }
    // Taking the update out makes a second install call during the download find an empty slot and
    // stop below.
    std::shared_ptr<PendingUpdate> update = state.pending_update.exchange(nullptr);
    if (!update)
        return std::unexpected(std::string("No pending update. Run an update check first."));

    // The lambda gathers the failures of building, downloading and installing into one result, so
    // the update is put back in a single place.
    auto installed = [&]() -> std::expected<void, std::string> {
        auto updater = build_updater(context, std::nullopt, update->allow_downgrades);
        if (!updater)
            return std::unexpected(updater.error());
        DownloadEventEmitter events(context.emit_download_event);
        return updater->download_and_install(*update, context.executable, events.progress());
    }();
    if (installed)
        return OrderedJson(nullptr);

    // Put back, so that the user can retry without a new check.
    state.pending_update.set(update);
    return std::unexpected("Failed to install update: " + installed.error());
}

// Both commands wait on the network, hence the asynchronous execution.
void register_updater_commands(commands::CommandTable& table)
{
    table.add("updater_check_channel", Execution::Asynchronous, &check_command);
    table.add("updater_install_channel", Execution::Asynchronous, &install_command);
}

// The wildcard covers the feeds of both channels under the default base. The empty `platforms`
// object is a valid manifest that holds no package.
void register_updater_canned_answers(backend::CannedAnswers& answers)
{
    answers.add_json(backend::HttpMethod::Get, "/murmaline/updates/*", Json { { "version", MURMALINE_VERSION }, { "platforms", Json::object() } });
}

}
