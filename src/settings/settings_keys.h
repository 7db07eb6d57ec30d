/*
 * Names the entries of the settings store in one place, so that the code that writes a setting and
 * the code that reads it use the same text. The text is what identifies a saved value: changing it
 * makes existing stores look as if the setting had never been saved, while renaming only the
 * constant is harmless. The constants are string views, so a caller that needs a std::string
 * converts explicitly, as store_sync_last_pull_at does.
 */
#pragma once

// The keys of the settings store. Keys of a settings group carry the group's
// prefix.

#include <string_view>

namespace murmaline::settings::keys {

// Service configuration.
inline constexpr std::string_view backend_url = "backend_url";
inline constexpr std::string_view api_key_present = "api_key_present";
inline constexpr std::string_view device_id = "device_id";
inline constexpr std::string_view device_platform = "device_platform";
inline constexpr std::string_view device_label = "device_label";
inline constexpr std::string_view voice_profile_id = "voice_profile_id";
inline constexpr std::string_view dual_profile_id = "dual_profile_id";
inline constexpr std::string_view text_action_profile_id = "text_action_profile_id";

// History and sync.
inline constexpr std::string_view history_enabled = "history_enabled";
inline constexpr std::string_view history_save_audio = "history_save_audio";
// The matching record field is optional, and an absent value there means rows are never purged. It
// is separate from sync_retention_days, which belongs to the cloud copy.
inline constexpr std::string_view history_retention_days = "history_retention_days";
// With sync off, sync_pull answers 0 without sending a request or moving sync_last_pull_at.
inline constexpr std::string_view sync_enabled = "sync_enabled";
// Unlike the history's retention, the record field for this one always holds a number.
inline constexpr std::string_view sync_retention_days = "sync_retention_days";
// RFC 3339 text, written after a pull or a purge. It is read back only when
// MURMALINE_SYNC_USE_SINCE_DATE is "1"; a since pull that brings no dated item writes the previous
// time again if it parses.
inline constexpr std::string_view sync_last_pull_at = "sync_last_pull_at";

// The desktop portal's restore token for the paste keys: lets a later run
// send keys without asking the user again.
inline constexpr std::string_view remote_desktop_restore_token = "remote_desktop_restore_token";

// Start-up, windows and tray.
inline constexpr std::string_view start_minimized_to_tray = "start_minimized_to_tray";
inline constexpr std::string_view close_to_tray = "close_to_tray";
inline constexpr std::string_view badge_visibility = "badge_visibility";
inline constexpr std::string_view badge_position_x = "badge_position_x";
inline constexpr std::string_view badge_position_y = "badge_position_y";
inline constexpr std::string_view tray_hint_shown = "tray_hint_shown";
inline constexpr std::string_view ui_locale = "ui_locale";

// Triggers and profiles.
inline constexpr std::string_view speechmike_profile_map = "speechmike_profile_map";
inline constexpr std::string_view double_tap_profile_map = "double_tap_profile_map";
inline constexpr std::string_view hotkeys = "hotkeys";
inline constexpr std::string_view primary_trigger_profile_id = "primary_trigger_profile_id";
inline constexpr std::string_view dictation_default_initialized = "dictation_default_initialized";

// Updates, recording and injection.
inline constexpr std::string_view update_channel = "update_channel";
inline constexpr std::string_view recording_audio_format = "recording_audio_format";
// The words are in another order in the record and its JSON, where the field is
// max_recording_seconds.
inline constexpr std::string_view recording_max_seconds = "recording_max_seconds";
inline constexpr std::string_view audio_input_device = "audio_input_device";
// The advanced_ prefix exists only in the store: the record and its JSON call this paste_delay_ms,
// and the four keys below follow the same pattern.
inline constexpr std::string_view advanced_paste_delay_ms = "advanced_paste_delay_ms";
inline constexpr std::string_view advanced_insert_delay_ms = "advanced_insert_delay_ms";
inline constexpr std::string_view advanced_copy_delay_ms = "advanced_copy_delay_ms";
inline constexpr std::string_view advanced_paste_shortcut = "advanced_paste_shortcut";
inline constexpr std::string_view advanced_inject_method = "advanced_inject_method";

// Instructions (kept in step with the service).
inline constexpr std::string_view instruction_apply = "instruction_apply";
inline constexpr std::string_view instruction_active_template_ids = "instruction_active_template_ids";
inline constexpr std::string_view instruction_settings_backend_migrated = "instruction_settings_backend_migrated";

}
