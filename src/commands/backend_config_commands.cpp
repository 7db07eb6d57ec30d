// The service configuration as the settings page reads and writes it.

#include "backend/backend_client_config.h"
#include "commands/record_reader.h"
#include "commands/settings_commands.h"
#include "common/text.h"
#include "lib/api_key_storage.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/backend_config.h"
#include "lib/backend_url.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace murmaline::commands {

namespace keys = settings::keys;

namespace {

std::expected<lib::BackendConfig, std::string> config_argument(CommandContext const& context)
{
    auto raw = context.args.value("config");
    if (!raw)
        return std::unexpected(raw.error());
    RecordReader reader(*raw, "BackendConfig");
    lib::BackendConfig config;
    config.base_url = reader.text("base_url");
    config.api_key = reader.text("api_key");
    config.device_id = reader.optional_text("device_id");
    config.device_platform = reader.optional_text("device_platform");
    config.device_label = reader.optional_text("device_label");
    config.voice_profile_id = reader.optional_u64("voice_profile_id");
    config.dual_profile_id = reader.optional_u64("dual_profile_id");
    config.text_action_profile_id = reader.optional_u64("text_action_profile_id");
    if (reader.error())
        return std::unexpected(context.args.invalid("config", *reader.error()));
    return config;
}

// The configuration the new client is built from: the address trimmed (the
// default one when blank), the key trimmed, the platform normalised and the
// label resolved when none is given.
lib::BackendConfig client_config_of(lib::AppHandle const& app, lib::BackendConfig const& requested)
{
    lib::BackendConfig config = requested;
    config.base_url = common::trim(requested.base_url);
    if (config.base_url.empty())
        config.base_url = lib::resolve_backend_url(app.env());
    config.api_key = common::trim(requested.api_key);
    config.device_platform = lib::normalize_device_platform(requested.device_platform);
    if (!requested.device_label || requested.device_label->empty())
        config.device_label = lib::resolve_device_label(app.env());
    return config;
}

// Everything but the key, which lives in the keychain only. A device id is
// kept when none is given; the label is stored as given.
std::expected<void, std::string> store_backend_config(settings::SettingsStore& store, lib::BackendConfig const& requested, lib::BackendConfig const& client_config)
{
    store.set(keys::backend_url, client_config.base_url);
    store.set(keys::api_key_present, !client_config.api_key.empty());
    if (requested.device_id)
        store.set(keys::device_id, *requested.device_id);
    store.set(keys::device_platform, *client_config.device_platform);
    store.set(keys::device_label, common::json_or_null(requested.device_label));
    store.set(keys::voice_profile_id, common::json_or_null(requested.voice_profile_id));
    store.set(keys::dual_profile_id, common::json_or_null(requested.dual_profile_id));
    store.set(keys::text_action_profile_id, common::json_or_null(requested.text_action_profile_id));
    return store.save();
}

// Saves the configuration, then puts a client for it in place of the old one
// and tells the windows, under the client's lock so that no request starts
// with the old client after the event. The keychain is written first: when
// it fails nothing is stored and the old client stays.
CommandResult set_backend_config(CommandContext const& context)
{
    auto state = required_state(context);
    if (!state)
        return std::unexpected(state.error());
    auto requested = config_argument(context);
    if (!requested)
        return std::unexpected(requested.error());
    lib::BackendConfig client_config = client_config_of(context.app, *requested);

    auto store = context.app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    if (auto stored = lib::store_api_key(context.app, client_config.api_key); !stored)
        return std::unexpected(stored.error());
    if (auto saved = store_backend_config(**store, *requested, client_config); !saved)
        return std::unexpected(saved.error());

    auto client = std::make_shared<backend::BackendClient>(backend::backend_client_for_config(**state, client_config));
    (*state)->backend_client.with([&](std::shared_ptr<backend::BackendClient>& slot) {
        slot = std::move(client);
        OrderedJson event = OrderedJson::object();
        event["api_key_present"] = !client_config.api_key.empty();
        context.app.emit_all("backend_config_updated", event);
    });
    return OrderedJson(nullptr);
}

}

void register_backend_config_commands(CommandTable& table)
{
    table.add("get_backend_config", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return lib::to_json(lib::load_backend_config(context.app));
    });
    table.add("set_backend_config", Execution::Synchronous, set_backend_config);
    table.add("get_default_backend_url", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return OrderedJson(lib::resolve_backend_url(context.app.env()));
    });
    table.add("get_api_key_storage_mode", Execution::Synchronous, [](CommandContext const&) -> CommandResult {
        return OrderedJson(lib::api_key_storage_mode());
    });
}

}
