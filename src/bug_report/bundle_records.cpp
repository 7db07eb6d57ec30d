#include "bug_report/bundle_records.h"

namespace murmaline::bug_report {

namespace {

template<typename T>
Json optional_json(std::optional<T> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}

template<typename Map>
Json map_json(Map const& map)
{
    Json value = Json::object();
    for (auto const& [name, entry] : map)
        value[name] = entry;
    return value;
}

}

Json selection_snapshot_to_json(TranscriptionSelectionSnapshot const& snapshot)
{
    return Json {
        { "id", snapshot.id },
        { "includeAudio", snapshot.include_audio },
        { "audioAvailable", snapshot.audio_available },
        { "audioIncluded", snapshot.audio_included },
        { "timestamp", snapshot.timestamp },
        { "durationSeconds", snapshot.duration_seconds },
        { "transcriptionLatencySeconds", optional_json(snapshot.transcription_latency_seconds) },
        { "profileId", optional_json(snapshot.profile_id) },
        { "transcribedText", optional_json(snapshot.transcribed_text) },
        { "expectedTranscription", optional_json(snapshot.expected_transcription) },
        { "primarySttText", optional_json(snapshot.primary_stt_text) },
        { "secondarySttText", optional_json(snapshot.secondary_stt_text) },
        { "sttModelUsed", optional_json(snapshot.stt_model_used) },
        { "windowsUsername", optional_json(snapshot.windows_username) },
        { "syncId", optional_json(snapshot.sync_id) },
        { "syncStatus", optional_json(snapshot.sync_status) },
        { "syncExpiresAt", optional_json(snapshot.sync_expires_at) },
        { "syncSourceDeviceId", optional_json(snapshot.sync_source_device_id) },
        { "syncHasAudio", optional_json(snapshot.sync_has_audio) },
        { "transcriptionStatus", snapshot.transcription_status },
        { "transcriptionError", optional_json(snapshot.transcription_error) },
        { "audioPath", optional_json(snapshot.audio_path) },
    };
}

Json selection_snapshots_to_json(std::vector<TranscriptionSelectionSnapshot> const& snapshots)
{
    Json value = Json::array();
    for (auto const& snapshot : snapshots)
        value.push_back(selection_snapshot_to_json(snapshot));
    return value;
}

Json inventory_items_to_json(std::vector<BundleInventoryItem> const& items)
{
    Json value = Json::array();
    for (auto const& item : items)
        value.push_back(Json { { "path", item.path }, { "sizeBytes", item.size_bytes } });
    return value;
}

Json to_json(BackendSnapshot const& snapshot)
{
    Json client_info {
        { "clientId", optional_json(snapshot.client_info.client_id) },
        { "clientName", optional_json(snapshot.client_info.client_name) },
        { "maxDevices", optional_json(snapshot.client_info.max_devices) },
        { "keyExpiry", optional_json(snapshot.client_info.key_expiry) },
    };
    return Json {
        { "baseUrl", snapshot.base_url },
        { "version", snapshot.version },
        { "clientInfo", std::move(client_info) },
        { "deviceId", optional_json(snapshot.device_id) },
        { "devicePlatform", optional_json(snapshot.device_platform) },
        { "deviceLabel", optional_json(snapshot.device_label) },
        { "apiKeyPresent", snapshot.api_key_present },
        { "apiKeyStorageMode", snapshot.api_key_storage_mode },
    };
}

Json to_json(AppSettingsSnapshot const& snapshot)
{
    return Json {
        { "history", common::to_sorted(lib::to_json(snapshot.history)) },
        { "sync", common::to_sorted(lib::to_json(snapshot.sync)) },
        { "advanced", common::to_sorted(lib::to_json(snapshot.advanced)) },
        { "recording", common::to_sorted(lib::to_json(snapshot.recording)) },
        { "startup", common::to_sorted(lib::to_json(snapshot.startup)) },
        { "updateChannel", snapshot.update_channel },
        { "syncLastPullAt", optional_json(snapshot.sync_last_pull_at) },
    };
}

Json to_json(TriggerDiagnosticsSnapshot const& snapshot)
{
    return Json {
        { "speechmikeProfileMap", map_json(snapshot.speechmike_profile_map) },
        { "doubleTapProfileMap", map_json(snapshot.double_tap_profile_map) },
        { "keyboardHotkeys", map_json(snapshot.keyboard_hotkeys) },
        { "voiceProfileId", optional_json(snapshot.voice_profile_id) },
        { "dualProfileId", optional_json(snapshot.dual_profile_id) },
        { "textActionProfileId", optional_json(snapshot.text_action_profile_id) },
    };
}

Json to_json(AudioInputDiagnosticsSnapshot const& snapshot)
{
    return Json {
        { "selectedDevice", optional_json(snapshot.selected_device) },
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
        { "hostname", optional_json(snapshot.hostname) },
        { "username", optional_json(snapshot.username) },
        { "osDisplay", optional_json(snapshot.os_display) },
    };
}

}
