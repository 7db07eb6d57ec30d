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

namespace murmaline::lib {

class AppHandle;
class SettingsStore;

using ProfileMap = std::map<std::string, uint64_t>;
using HotkeyMap = std::map<std::string, std::string>;

// Start at login of this run (its environment, executable and identity).
std::unique_ptr<platform::LoginItem> app_login_item(AppHandle const& app);

StartupSettings load_startup_settings(SettingsStore const* store, platform::LoginItem const& login_item);
HistorySettings load_history_settings(SettingsStore const& store);
SyncSettings load_sync_settings(SettingsStore const& store);
UpdateSettings load_update_channel(SettingsStore const& store);
// Reads `recording_max_seconds`; a value that reads otherwise than stored is
// written back and saved (a failed save is logged).
uint64_t load_recording_max_seconds(SettingsStore& store);
RecordingSettings load_recording_settings(SettingsStore& store);
AdvancedSettings load_injection_settings(SettingsStore const& store);
std::optional<std::string> load_audio_input_device(SettingsStore const& store);
std::optional<std::string> load_sync_last_pull_at(SettingsStore const& store);
// Members whose value is an unsigned integer.
ProfileMap load_profile_map(SettingsStore const& store, std::string_view key);
// Members whose value is text.
HotkeyMap load_hotkeys_map(SettingsStore const& store);
bool close_to_tray_enabled(SettingsStore const& store);

StartupSettings load_startup_settings(AppHandle const& app);
HistorySettings load_history_settings(AppHandle const& app);
SyncSettings load_sync_settings(AppHandle const& app);
UpdateSettings load_update_channel(AppHandle const& app);
uint64_t load_recording_max_seconds(AppHandle const& app);
RecordingSettings load_recording_settings(AppHandle const& app);
AdvancedSettings load_injection_settings(AppHandle const& app);
std::optional<std::string> load_audio_input_device(AppHandle const& app);
std::optional<std::string> load_sync_last_pull_at(AppHandle const& app);
ProfileMap load_speechmike_profile_map(AppHandle const& app);
ProfileMap load_double_tap_profile_map(AppHandle const& app);
HotkeyMap load_hotkeys_map(AppHandle const& app);

}
