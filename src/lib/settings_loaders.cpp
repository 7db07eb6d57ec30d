#include "lib/settings_loaders.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "text_injection/injection_normalizers.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

#include <limits>

namespace murmaline::lib {

std::unique_ptr<platform::LoginItem> app_login_item(AppHandle const& app)
{
    // The identity follows the profile, so a development run asks for a login item under its own
    // identity.
    return platform::create_login_item({
        app.env(),
        app.executable_path(),
        app.profile().dev_mode ? platform::Identity::Development : platform::Identity::Normal,
    });
}

settings::StartupSettings load_startup_settings(settings::SettingsStore const* store, platform::LoginItem const& login_item)
{
    settings::StartupSettings settings;
    if (store) {
        settings.minimize_to_tray_on_launch = store_bool(*store, settings::keys::start_minimized_to_tray).value_or(false);
        settings.close_to_tray = close_to_tray_enabled(*store);
        settings.badge_visibility = settings::badge_visibility_value(store_text(*store, settings::keys::badge_visibility));
    }
    settings.launch_at_login = login_item.matches();
    return settings;
}

settings::HistorySettings load_history_settings(settings::SettingsStore const& store)
{
    settings::HistorySettings settings;
    settings.enabled = store_bool(store, settings::keys::history_enabled).value_or(true);
    settings.save_audio = store_bool(store, settings::keys::history_save_audio).value_or(true);
    if (auto stored = store.get(settings::keys::history_retention_days)) {
        // A value that is not a count of days turns retention off rather than
        // purging on a guess.
        auto days = common::json_u64(*stored);
        settings.retention_days = days ? std::optional<uint32_t>(static_cast<uint32_t>(std::min<uint64_t>(*days, std::numeric_limits<uint32_t>::max())))
                                       : std::nullopt;
    }
    return settings;
}

settings::SyncSettings load_sync_settings(settings::SettingsStore const& store)
{
    settings::SyncSettings settings;
    settings.enabled = store_bool(store, settings::keys::sync_enabled).value_or(true);
    if (auto days = store_u64(store, settings::keys::sync_retention_days))
        settings.retention_days = settings::clamp_sync_retention_days(*days);
    return settings;
}

settings::UpdateSettings load_update_channel(settings::SettingsStore const& store)
{
    return settings::UpdateSettings { settings::normalize_update_channel(store_text(store, settings::keys::update_channel)) };
}

uint64_t load_recording_max_seconds(settings::SettingsStore& store)
{
    auto stored = store_u64(store, settings::keys::recording_max_seconds);
    if (!stored)
        return settings::default_recording_max_seconds;
    uint64_t seconds = settings::normalize_recording_max_seconds(*stored);
    if (seconds != *stored) {
        store.set(settings::keys::recording_max_seconds, seconds);
        if (auto saved = store.save(); !saved)
            logging::warn(logging::Target::App, "{}", saved.error());
    }
    return seconds;
}

settings::RecordingSettings load_recording_settings(settings::SettingsStore& store)
{
    return settings::RecordingSettings {
        settings::normalize_audio_format(store_text(store, settings::keys::recording_audio_format)),
        load_recording_max_seconds(store),
    };
}

settings::AdvancedSettings load_injection_settings(settings::SettingsStore const& store)
{
    settings::AdvancedSettings settings;
    settings.paste_delay_ms = store_u64(store, settings::keys::advanced_paste_delay_ms).value_or(settings::default_paste_delay_ms);
    settings.insert_delay_ms = store_u64(store, settings::keys::advanced_insert_delay_ms).value_or(settings::default_insert_delay_ms);
    settings.copy_delay_ms = store_u64(store, settings::keys::advanced_copy_delay_ms).value_or(settings::default_copy_delay_ms);
    if (auto shortcut = store_text(store, settings::keys::advanced_paste_shortcut))
        settings.paste_shortcut = text_injection::normalize_paste_shortcut(*shortcut);
    if (auto method = store_text(store, settings::keys::advanced_inject_method))
        settings.inject_method = text_injection::normalize_inject_method(*method);
    return settings;
}

std::optional<std::string> load_audio_input_device(settings::SettingsStore const& store)
{
    return common::non_blank(store_text(store, settings::keys::audio_input_device));
}

std::optional<std::string> load_sync_last_pull_at(settings::SettingsStore const& store)
{
    return store_text(store, settings::keys::sync_last_pull_at);
}

ProfileMap load_profile_map(settings::SettingsStore const& store, std::string_view key)
{
    ProfileMap map;
    auto value = store.get(key);
    if (!value || !value->is_object())
        return map;
    for (auto const& [name, id] : value->items()) {
        if (auto number = common::json_u64(id))
            map.emplace(name, *number);
    }
    return map;
}

HotkeyMap load_hotkeys_map(settings::SettingsStore const& store)
{
    HotkeyMap map;
    auto value = store.get(settings::keys::hotkeys);
    if (!value || !value->is_object())
        return map;
    for (auto const& [combination, action] : value->items()) {
        if (action.is_string())
            map.emplace(combination, action.get<std::string>());
    }
    return map;
}

bool close_to_tray_enabled(settings::SettingsStore const& store)
{
    return store_bool(store, settings::keys::close_to_tray).value_or(true);
}

namespace {

// Runs `read` on this run's store, or answers `fallback` when it cannot be
// opened.
template<typename T, typename Read>
T with_store(AppHandle const& app, T fallback, Read read)
{
    auto store = app.open_settings_store();
    if (!store)
        return fallback;
    // `store` owns or holds the access until `read` has returned, and the result leaves by value,
    // so it must not refer into the store.
    return read(**store);
}

}

settings::StartupSettings load_startup_settings(AppHandle const& app)
{
    auto store = app.open_settings_store();
    return load_startup_settings(store ? store->get() : nullptr, *app_login_item(app));
}

settings::HistorySettings load_history_settings(AppHandle const& app)
{
    return with_store(app, settings::HistorySettings {}, [](settings::SettingsStore& store) { return load_history_settings(store); });
}

settings::SyncSettings load_sync_settings(AppHandle const& app)
{
    return with_store(app, settings::SyncSettings {}, [](settings::SettingsStore& store) { return load_sync_settings(store); });
}

settings::UpdateSettings load_update_channel(AppHandle const& app)
{
    return with_store(app, settings::UpdateSettings {}, [](settings::SettingsStore& store) { return load_update_channel(store); });
}

uint64_t load_recording_max_seconds(AppHandle const& app)
{
    return with_store(app, settings::default_recording_max_seconds, [](settings::SettingsStore& store) { return load_recording_max_seconds(store); });
}

settings::RecordingSettings load_recording_settings(AppHandle const& app)
{
    return with_store(app, settings::RecordingSettings {}, [](settings::SettingsStore& store) { return load_recording_settings(store); });
}

settings::AdvancedSettings load_injection_settings(AppHandle const& app)
{
    return with_store(app, settings::AdvancedSettings {}, [](settings::SettingsStore& store) { return load_injection_settings(store); });
}

std::optional<std::string> load_audio_input_device(AppHandle const& app)
{
    return with_store(app, std::optional<std::string> {}, [](settings::SettingsStore& store) { return load_audio_input_device(store); });
}

std::optional<std::string> load_sync_last_pull_at(AppHandle const& app)
{
    return with_store(app, std::optional<std::string> {}, [](settings::SettingsStore& store) { return load_sync_last_pull_at(store); });
}

ProfileMap load_speechmike_profile_map(AppHandle const& app)
{
    return with_store(app, ProfileMap {}, [](settings::SettingsStore& store) { return load_profile_map(store, settings::keys::speechmike_profile_map); });
}

ProfileMap load_double_tap_profile_map(AppHandle const& app)
{
    return with_store(app, ProfileMap {}, [](settings::SettingsStore& store) { return load_profile_map(store, settings::keys::double_tap_profile_map); });
}

HotkeyMap load_hotkeys_map(AppHandle const& app)
{
    return with_store(app, HotkeyMap {}, [](settings::SettingsStore& store) { return load_hotkeys_map(store); });
}

}
