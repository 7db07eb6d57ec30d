#pragma once

// The loaders of the settings records and of the single-key settings. Each
// has two forms: one over a store (tests, callers that already hold one) and
// one over the application handle, which opens this run's store and gives the
// defaults when it cannot be opened. Values of the wrong JSON type read as
// their default. Only the maximum recording duration is written back.

#include "settings/settings_records.h"
#include "platform/login_item.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::settings {
class SettingsStore;
}

namespace murmaline::lib {

class AppHandle;

using ProfileMap = std::map<std::string, uint64_t>;
using HotkeyMap = std::map<std::string, std::string>;

// Start at login of this run (its environment, executable and identity).
std::unique_ptr<platform::LoginItem> app_login_item(AppHandle const& app);

settings::StartupSettings load_startup_settings(settings::SettingsStore const* store, platform::LoginItem const& login_item);
settings::HistorySettings load_history_settings(settings::SettingsStore const& store);
settings::SyncSettings load_sync_settings(settings::SettingsStore const& store);
settings::UpdateSettings load_update_channel(settings::SettingsStore const& store);
// Reads `recording_max_seconds`; a value that reads otherwise than stored is
// written back and saved (a failed save is logged).
uint64_t load_recording_max_seconds(settings::SettingsStore& store);
settings::RecordingSettings load_recording_settings(settings::SettingsStore& store);
settings::AdvancedSettings load_injection_settings(settings::SettingsStore const& store);
std::optional<std::string> load_audio_input_device(settings::SettingsStore const& store);
std::optional<std::string> load_sync_last_pull_at(settings::SettingsStore const& store);
// Members whose value is an unsigned integer.
ProfileMap load_profile_map(settings::SettingsStore const& store, std::string_view key);
// Members whose value is text.
HotkeyMap load_hotkeys_map(settings::SettingsStore const& store);
bool close_to_tray_enabled(settings::SettingsStore const& store);

settings::StartupSettings load_startup_settings(AppHandle const& app);
settings::HistorySettings load_history_settings(AppHandle const& app);
settings::SyncSettings load_sync_settings(AppHandle const& app);
settings::UpdateSettings load_update_channel(AppHandle const& app);
uint64_t load_recording_max_seconds(AppHandle const& app);
settings::RecordingSettings load_recording_settings(AppHandle const& app);
settings::AdvancedSettings load_injection_settings(AppHandle const& app);
std::optional<std::string> load_audio_input_device(AppHandle const& app);
std::optional<std::string> load_sync_last_pull_at(AppHandle const& app);
ProfileMap load_speechmike_profile_map(AppHandle const& app);
ProfileMap load_double_tap_profile_map(AppHandle const& app);
HotkeyMap load_hotkeys_map(AppHandle const& app);

}
