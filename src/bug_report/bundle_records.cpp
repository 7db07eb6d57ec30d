/*
 * Turns the snapshot records of a bundle into JSON with camelCase keys. Each converter copies what
 * its record holds and looks nothing up, so the output is as old as the snapshot. Optional fields
 * pass through json_or_null, so their keys stay present without a value. Keys are written out by
 * hand, so a new record field reaches the output once its converter names it.
 */
#include "bug_report/bundle_records.h"

namespace murmaline::bug_report {

namespace {

// A template, so that profile maps and the hotkey map can share it. Starting from an object makes
// an empty map {} and not null.
template<typename Map>
Json map_json(Map const& map)
{
    Json value = Json::object();
    for (auto const& [name, entry] : map)
        value[name] = entry;
    return value;
}

}

// The three audio flags are copied without a check that they agree, so whoever fills the snapshot
// must keep them consistent. The row's values are written in full, including the dictated text and
// the user name.
Json selection_snapshot_to_json(TranscriptionSelectionSnapshot const& snapshot)
{
    auto const& row = snapshot.row;
    return Json {
        { "id", row.id },
        { "includeAudio", snapshot.include_audio },
        { "audioAvailable", snapshot.audio_available },
        { "audioIncluded", snapshot.audio_included },
        { "timestamp", row.timestamp },
        { "durationSeconds", row.duration_seconds },
        { "transcriptionLatencySeconds", common::json_or_null(row.transcription_latency_seconds) },
        { "profileId", common::json_or_null(row.profile_id) },
        { "transcribedText", common::json_or_null(row.transcribed_text) },
        { "expectedTranscription", common::json_or_null(row.expected_transcription) },
        { "primarySttText", common::json_or_null(row.primary_stt_text) },
        { "secondarySttText", common::json_or_null(row.secondary_stt_text) },
        { "sttModelUsed", common::json_or_null(row.stt_model_used) },
        { "windowsUsername", common::json_or_null(row.windows_username) },
        { "syncId", common::json_or_null(row.sync_id) },
        { "syncStatus", common::json_or_null(row.sync_status) },
        { "syncExpiresAt", common::json_or_null(row.sync_expires_at) },
        { "syncSourceDeviceId", common::json_or_null(row.sync_source_device_id) },
        { "syncHasAudio", common::json_or_null(row.sync_has_audio) },
        { "transcriptionStatus", row.transcription_status },
        { "transcriptionError", common::json_or_null(row.transcription_error) },
        { "audioPath", common::json_or_null(row.audio_path) },
    };
}

Json selection_snapshots_to_json(std::vector<TranscriptionSelectionSnapshot> const& snapshots)
{
    // Starting from an array makes an empty selection [] and not null; the order of the snapshots
    // is kept.
    Json value = Json::array();
    for (auto const& snapshot : snapshots)
        value.push_back(selection_snapshot_to_json(snapshot));
    return value;
}

Json inventory_items_to_json(std::vector<BundleInventoryItem> const& items)
{
    Json value = Json::array();
    // The size is the one stored in the item, not measured again: "logs/a.log" with 120 bytes
    // gives {"path": "logs/a.log", "sizeBytes": 120}.
    for (auto const& item : items)
        value.push_back(Json { { "path", item.path }, { "sizeBytes", item.size_bytes } });
    return value;
}

Json to_json(BackendSnapshot const& snapshot)
{
    // Built even when the service gave no client information; the object then holds four nulls, so
    // its shape stays the same.
    Json client_info {
        { "clientId", common::json_or_null(snapshot.client_info.client_id) },
        { "clientName", common::json_or_null(snapshot.client_info.client_name) },
        { "maxDevices", common::json_or_null(snapshot.client_info.max_devices) },
        { "keyExpiry", common::json_or_null(snapshot.client_info.key_expiry) },
    };
    // version is already JSON and goes in unchanged, whichever of its forms it has. Of the API
    // key, the output shows whether one is present and how it is stored.
    return Json {
        { "baseUrl", snapshot.base_url },
        { "version", snapshot.version },
        { "clientInfo", std::move(client_info) },
        { "deviceId", common::json_or_null(snapshot.device_id) },
        { "devicePlatform", common::json_or_null(snapshot.device_platform) },
        { "deviceLabel", common::json_or_null(snapshot.device_label) },
        { "apiKeyPresent", snapshot.api_key_present },
        { "apiKeyStorageMode", snapshot.api_key_storage_mode },
    };
}

Json to_json(AppSettingsSnapshot const& snapshot)
{
    // Each settings group is converted by its own to_json and then sorted, so a change to the
    // fields of a group belongs there and not here.
    return Json {
        { "history", common::to_sorted(settings::to_json(snapshot.history)) },
        { "sync", common::to_sorted(settings::to_json(snapshot.sync)) },
        { "advanced", common::to_sorted(settings::to_json(snapshot.advanced)) },
        { "recording", common::to_sorted(settings::to_json(snapshot.recording)) },
        { "startup", common::to_sorted(settings::to_json(snapshot.startup)) },
        { "updateChannel", snapshot.update_channel },
        { "syncLastPullAt", common::json_or_null(snapshot.sync_last_pull_at) },
    };
}

Json to_json(TriggerDiagnosticsSnapshot const& snapshot)
{
    // An unset profile id becomes null, which keeps it distinct from an id of 0.
    return Json {
        { "speechmikeProfileMap", map_json(snapshot.speechmike_profile_map) },
        { "doubleTapProfileMap", map_json(snapshot.double_tap_profile_map) },
        { "keyboardHotkeys", map_json(snapshot.keyboard_hotkeys) },
        { "voiceProfileId", common::json_or_null(snapshot.voice_profile_id) },
        { "dualProfileId", common::json_or_null(snapshot.dual_profile_id) },
        { "textActionProfileId", common::json_or_null(snapshot.text_action_profile_id) },
    };
}

Json to_json(AudioInputDiagnosticsSnapshot const& snapshot)
{
    // hasAnyInputDevice is copied from the record and not derived from the list here.
    return Json {
        { "selectedDevice", common::json_or_null(snapshot.selected_device) },
        { "availableDevices", snapshot.available_devices },
        { "hasAnyInputDevice", snapshot.has_any_input_device },
    };
}

Json to_json(RuntimeDiagnosticsSnapshot const& snapshot)
{
    return Json { { "speechmikeConnected", snapshot.speechmike_connected }, { "recordingState", snapshot.recording_state } };
}

Json to_json(SystemSnapshot const& snapshot)
{
    return Json {
        { "platform", snapshot.platform },
        { "arch", snapshot.arch },
        { "hostname", common::json_or_null(snapshot.hostname) },
        { "username", common::json_or_null(snapshot.username) },
        { "osDisplay", common::json_or_null(snapshot.os_display) },
    };
}

}
