#include "lib/backend_config.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/api_key_storage.h"
#include "lib/app_handle.h"
#include "lib/backend_url.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

#include <fmt/format.h>

namespace murmaline::lib {

namespace {

std::string debug_optional(std::optional<uint64_t> const& value)
{
    return value ? fmt::format("Some({})", *value) : "None";
}

}

OrderedJson to_json(BackendConfig const& config)
{
    OrderedJson value = OrderedJson::object();
    value["base_url"] = config.base_url;
    value["api_key"] = config.api_key;
    value["device_id"] = common::json_or_null<OrderedJson>(config.device_id);
    value["device_platform"] = common::json_or_null<OrderedJson>(config.device_platform);
    value["device_label"] = common::json_or_null<OrderedJson>(config.device_label);
    value["voice_profile_id"] = common::json_or_null<OrderedJson>(config.voice_profile_id);
    value["dual_profile_id"] = common::json_or_null<OrderedJson>(config.dual_profile_id);
    value["text_action_profile_id"] = common::json_or_null<OrderedJson>(config.text_action_profile_id);
    return value;
}

std::string debug_text(BackendConfig const& config)
{
    return fmt::format(
        "BackendConfig {{ base_url: {}, api_key: {}, device_id: {}, device_platform: {}, device_label: {}, "
        "voice_profile_id: {}, dual_profile_id: {}, text_action_profile_id: {} }}",
        common::json_quote(config.base_url),
        config.api_key.empty() ? "<empty>" : "<redacted>",
        logging::optional_text(config.device_id),
        logging::optional_text(config.device_platform),
        logging::optional_text(config.device_label),
        debug_optional(config.voice_profile_id),
        debug_optional(config.dual_profile_id),
        debug_optional(config.text_action_profile_id));
}

BackendConfig load_backend_config(settings::SettingsStore const* store, BackendConfigSources const& sources)
{
    BackendConfig config;
    config.base_url = resolve_backend_url(sources.env);
    if (store) {
        if (auto url = store_text(*store, settings::keys::backend_url); url && !common::trim_view(*url).empty())
            config.base_url = common::trim(*url);
        config.api_key = read_api_key(sources.secrets, sources.api_key_target);
        config.device_id = store_text(*store, settings::keys::device_id);
        config.device_platform = store_text(*store, settings::keys::device_platform);
        config.device_label = store_text(*store, settings::keys::device_label);
        config.voice_profile_id = store_u64(*store, settings::keys::voice_profile_id);
        config.dual_profile_id = store_u64(*store, settings::keys::dual_profile_id);
        config.text_action_profile_id = store_u64(*store, settings::keys::text_action_profile_id);
    }
    if (!config.device_label || common::trim_view(*config.device_label).empty())
        config.device_label = resolve_device_label(sources.env, sources.host_names);
    config.device_platform = normalize_device_platform(config.device_platform);
    return config;
}

BackendConfig load_backend_config(AppHandle const& app)
{
    auto secrets = platform::create_secret_store(app.runner());
    // The sources refer to the secret store without owning it, so `secrets` has to outlive the
    // load below.
    BackendConfigSources sources { app.env(), *secrets, app.storage_paths().api_key_target };
    auto store = app.open_settings_store();
    return load_backend_config(store ? store->get() : nullptr, sources);
}

}
