#pragma once

// The normalisation rules of single settings values, shared by the loaders
// (which read the store) and the commands (which write it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::settings {

inline constexpr uint64_t default_recording_max_seconds = 600;
inline constexpr uint64_t min_recording_max_seconds = 30;
// The default of earlier versions; a stored 300 means "never chosen".
inline constexpr uint64_t legacy_recording_max_seconds = 300;
inline constexpr uint32_t default_history_retention_days = 30;
inline constexpr uint32_t default_sync_retention_days = 7;
inline constexpr uint32_t min_sync_retention_days = 1;
inline constexpr uint32_t max_sync_retention_days = 30;
inline constexpr uint64_t default_paste_delay_ms = 120;
inline constexpr uint64_t default_insert_delay_ms = 250;
inline constexpr uint64_t default_copy_delay_ms = 150;
inline constexpr std::string_view default_paste_shortcut = "cmd_v";
inline constexpr std::string_view default_inject_method = "auto";

// Trimmed and lower-cased: "beta" gives "beta"; anything else, or nothing,
// "stable".
std::string normalize_update_channel(std::optional<std::string> const& value);

// Trimmed and lower-cased: "dictation" gives "dictation"; anything else, or
// nothing, "always".
std::string badge_visibility_value(std::optional<std::string> const& value);

// "mp3" when the value, trimmed, without leading dots and lower-cased, is
// "mp3"; anything else, or nothing, "ogg".
std::string normalize_audio_format(std::optional<std::string> const& value);

// The reading of a stored maximum duration: 600 for a value of at least 600
// and for the legacy 300, else at least 30.
uint64_t normalize_recording_max_seconds(uint64_t stored);

// The maximum duration a user may choose: 30..600.
uint64_t clamp_recording_max_seconds(uint64_t requested);

// Sync retention in days: 1..30.
uint32_t clamp_sync_retention_days(uint64_t days);

// Trimmed and lower-cased: "nl", "de" and "en" are kept, anything else is "fr".
std::string normalize_ui_locale(std::string_view value);

}
