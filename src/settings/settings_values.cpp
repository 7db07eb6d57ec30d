/*
 * Maps raw settings values to ones the program accepts, falling back to a default or the nearest
 * bound instead of reporting an error.
 */
#include "settings/settings_values.h"

#include "common/text.h"

#include <algorithm>

namespace murmaline::settings {

namespace {

std::string lowered(std::optional<std::string> const& value)
{
    if (!value)
        return {};
    return common::ascii_lower(common::trim_view(*value));
}

}

std::string normalize_update_channel(std::optional<std::string> const& value)
{
    return lowered(value) == "beta" ? "beta" : "stable";
}

std::string badge_visibility_value(std::optional<std::string> const& value)
{
    return lowered(value) == "dictation" ? "dictation" : "always";
}

std::string normalize_audio_format(std::optional<std::string> const& value)
{
    if (!value)
        return "ogg";
    std::string_view format = common::trim_view(*value);
    // Trimming comes first, so " ..MP3 " gives "mp3", but ". mp3" keeps its inner space and gives
    // "ogg".
    while (!format.empty() && format.front() == '.')
        format.remove_prefix(1);
    return common::ascii_lower(format) == "mp3" ? "mp3" : "ogg";
}

uint64_t normalize_recording_max_seconds(uint64_t stored)
{
    // The legacy value lies inside the range, so it needs its own test: 299 and 301 are kept, 300
    // becomes 600 and 10 becomes 30.
    if (stored >= default_recording_max_seconds || stored == legacy_recording_max_seconds)
        return default_recording_max_seconds;
    return std::max(stored, min_recording_max_seconds);
}

uint64_t clamp_recording_max_seconds(uint64_t requested)
{
    return std::clamp(requested, min_recording_max_seconds, default_recording_max_seconds);
}

uint32_t clamp_sync_retention_days(uint64_t days)
{
    // Clamped in 64 bits before narrowing: 4294967297 gives 30, where casting first would wrap it
    // to 1.
    return static_cast<uint32_t>(std::clamp<uint64_t>(days, min_sync_retention_days, max_sync_retention_days));
}

std::string normalize_ui_locale(std::string_view value)
{
    std::string locale = common::ascii_lower(common::trim_view(value));
    if (locale == "nl" || locale == "de" || locale == "en")
        return locale;
    return "fr";
}

}
