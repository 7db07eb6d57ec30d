#pragma once

// The typed settings records that the commands answer and the pipeline
// reads. Each is built from several store keys by its loader
// (settings_loaders.h); the defaults here are the records of a store that
// cannot be opened. JSON forms keep the order of the fields.

#include "common/json.h"
#include "settings/settings_values.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::settings {

struct StartupSettings {
    bool minimize_to_tray_on_launch = false;
    bool close_to_tray = true;
    std::string badge_visibility = "always";
    // Not a store key: whether the autostart entry names this executable.
    bool launch_at_login = false;

    bool operator==(StartupSettings const&) const = default;
};

struct HistorySettings {
    bool enabled = true;
    bool save_audio = true;
    // Nothing means no retention: rows are never purged.
    std::optional<uint32_t> retention_days = default_history_retention_days;

    bool operator==(HistorySettings const&) const = default;
};

struct SyncSettings {
    bool enabled = true;
    uint32_t retention_days = default_sync_retention_days;

    bool operator==(SyncSettings const&) const = default;
};

struct UpdateSettings {
    std::string channel = "stable";

    bool operator==(UpdateSettings const&) const = default;
};

struct RecordingSettings {
    std::string audio_format = "ogg";
    uint64_t max_recording_seconds = default_recording_max_seconds;

    bool operator==(RecordingSettings const&) const = default;
};

struct AdvancedSettings {
    uint64_t paste_delay_ms = default_paste_delay_ms;
    uint64_t insert_delay_ms = default_insert_delay_ms;
    uint64_t copy_delay_ms = default_copy_delay_ms;
    std::string paste_shortcut = std::string(default_paste_shortcut);
    std::string inject_method = std::string(default_inject_method);

    bool operator==(AdvancedSettings const&) const = default;
};

OrderedJson to_json(StartupSettings const& settings);
OrderedJson to_json(HistorySettings const& settings);
OrderedJson to_json(SyncSettings const& settings);
OrderedJson to_json(UpdateSettings const& settings);
OrderedJson to_json(RecordingSettings const& settings);
OrderedJson to_json(AdvancedSettings const& settings);

}
