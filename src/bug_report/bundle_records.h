#pragma once

// The records a bug-report bundle describes itself with: what was copied
// into it, what the service and the settings looked like, and the dictations
// the user chose. They become the manifest (bug_report_manifest.h).

#include "common/json.h"
#include "history/history_query.h"
#include "lib/runtime_identity.h"
#include "lib/settings_loaders.h"
#include "settings/settings_records.h"
#include "lib/storage_paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::bug_report {

// One file written into the staging folder.
struct BundleInventoryItem {
    // Relative to the staging folder, "/" as separator.
    std::string path;
    uint64_t size_bytes = 0;

    bool operator==(BundleInventoryItem const&) const = default;
};

// The attachments, each list in the order its files were written.
struct BundleInventory {
    std::vector<BundleInventoryItem> screenshots;
    std::vector<BundleInventoryItem> audio;
    std::vector<BundleInventoryItem> logs;
    std::vector<BundleInventoryItem> telemetry;
    std::vector<BundleInventoryItem> settings;
};

struct ClientInfoSnapshot {
    std::optional<uint64_t> client_id;
    std::optional<std::string> client_name;
    std::optional<uint64_t> max_devices;
    std::optional<std::string> key_expiry;
};

// The service as this client sees it. Never holds the API key itself.
struct BackendSnapshot {
    std::string base_url;
    // The version answer, {"error": details} or the mock version.
    Json version = Json::object();
    ClientInfoSnapshot client_info;
    std::optional<std::string> device_id;
    std::optional<std::string> device_platform;
    std::optional<std::string> device_label;
    bool api_key_present = false;
    std::string api_key_storage_mode;
};

struct AppSettingsSnapshot {
    settings::HistorySettings history;
    settings::SyncSettings sync;
    settings::AdvancedSettings advanced;
    settings::RecordingSettings recording;
    settings::StartupSettings startup;
    std::string update_channel;
    std::optional<std::string> sync_last_pull_at;
};

struct TriggerDiagnosticsSnapshot {
    lib::ProfileMap speechmike_profile_map;
    lib::ProfileMap double_tap_profile_map;
    lib::HotkeyMap keyboard_hotkeys;
    std::optional<uint64_t> voice_profile_id;
    std::optional<uint64_t> dual_profile_id;
    std::optional<uint64_t> text_action_profile_id;
};

struct AudioInputDiagnosticsSnapshot {
    std::optional<std::string> selected_device;
    std::vector<std::string> available_devices;
    bool has_any_input_device = false;
};

struct RuntimeDiagnosticsSnapshot {
    bool speechmike_connected = false;
    // "idle", "recording", "processing", "error" or "unknown".
    std::string recording_state;
};

// The machine the bundle was made on.
struct SystemSnapshot {
    std::string platform;
    std::string arch;
    std::optional<std::string> hostname;
    std::optional<std::string> username;
    std::optional<std::string> os_display;
};

// One chosen dictation of the local history. Its row's report fields are
// left out of the manifest on purpose, and its `audio_path` is the
// recording's path on this machine (absent when blank), not its place in
// the bundle.
struct TranscriptionSelectionSnapshot {
    history::HistoryRecord row;
    bool include_audio = false;
    bool audio_available = false;
    bool audio_included = false;
};

Json selection_snapshot_to_json(TranscriptionSelectionSnapshot const& snapshot);
Json selection_snapshots_to_json(std::vector<TranscriptionSelectionSnapshot> const& snapshots);
// [{"path", "sizeBytes"}, ...]
Json inventory_items_to_json(std::vector<BundleInventoryItem> const& items);

Json to_json(BackendSnapshot const& snapshot);
Json to_json(AppSettingsSnapshot const& snapshot);
Json to_json(TriggerDiagnosticsSnapshot const& snapshot);
Json to_json(AudioInputDiagnosticsSnapshot const& snapshot);
Json to_json(RuntimeDiagnosticsSnapshot const& snapshot);
Json to_json(SystemSnapshot const& snapshot);

}
