/*
 * Gathers the state of the program, its service and its machine into the snapshot records of a
 * bundle. Most functions read from the application handle, the shared state or the environment and
 * fill one record; the backend snapshot may also question the service. A failed service request
 * does not stop the bundle, since it ends up as an error entry or as empty fields. Several records
 * are filled by position, so the order of the values must follow the order of the fields in
 * bundle_records.h.
 */
#include "bug_report/bundle_snapshots.h"

#include "audio/capture_control.h"
#include "audio/input_devices.h"
#include "backend/backend_client.h"
#include "bug_report/secret_values.h"
#include "common/text.h"
#include "lib/api_key_storage.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/settings_loaders.h"
#include "lib/storage_paths.h"
#include "services/service_info.h"
#include "speechmike/speechmike_status.h"

#include <sys/utsname.h>

namespace murmaline::bug_report {

namespace {

std::optional<std::string> first_set(common::Env const& env, std::initializer_list<std::string_view> names)
{
    // The order of the names is their priority: the first variable that is set wins, so
    // COMPUTERNAME goes before HOSTNAME.
    for (auto name : names) {
        if (auto value = env.get(name))
            return value;
    }
    return std::nullopt;
}

std::string machine_architecture()
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return "unknown";
    return names.machine;
}

Json failure_details(backend::BackendError const& error)
{
    auto details = common::parse_untrusted_json(error.text());
    // An error text that is itself JSON is nested as such: {"detail":"x"} gives
    // {"error":{"detail":"x"}}, while plain text such as timeout gives {"error":"timeout"}.
    return Json { { "error", details ? std::move(*details) : Json(error.text()) } };
}

ClientInfoSnapshot client_info_snapshot(Json const& answer)
{
    ClientInfoSnapshot info;
    // The fields are read independently, so one that is missing from the answer stays empty
    // without affecting the others.
    if (auto const* member = common::json_member(answer, "client_id"))
        info.client_id = common::json_u64(*member);
    info.client_name = common::json_member_string(answer, "client_name");
    if (auto const* member = common::json_member(answer, "max_devices"))
        info.max_devices = common::json_u64(*member);
    info.key_expiry = common::json_member_string(answer, "key_expiry");
    return info;
}

}

SystemSnapshot system_snapshot(common::Env const& env)
{
    return SystemSnapshot {
        "linux",
        machine_architecture(),
        first_set(env, { "COMPUTERNAME", "HOSTNAME" }),
        first_set(env, { "USERNAME", "USER" }),
        env.get("OS"),
    };
}

BackendSnapshot backend_snapshot(lib::AppState& state, lib::BackendConfig const& config)
{
    BackendSnapshot snapshot;
    // A password typed into the address stays out of the report.
    snapshot.base_url = without_url_user_info(config.base_url);
    snapshot.device_id = config.device_id;
    snapshot.device_platform = config.device_platform;
    snapshot.device_label = config.device_label;
    snapshot.api_key_present = !common::trim_view(config.api_key).empty();
    snapshot.api_key_storage_mode = lib::api_key_storage_mode();

    bool has_client = state.backend_client.get() != nullptr;
    // The values from the configuration are already set here, so they are reported in mock mode
    // and without a client too. Returning now also keeps the clone below from running without a
    // client; client_info stays empty.
    if (state.mock_backend || !has_client) {
        snapshot.version = services::mock_backend_version();
        return snapshot;
    }
    backend::BackendClient client = backend::clone_backend_client(state);
    auto version = services::get_backend_version(client);
    snapshot.version = version ? *version : failure_details(version.error());
    // Asked even if the version request failed. A failure here leaves client_info empty and its
    // error text is not recorded.
    auto info = services::get_client_info(client);
    if (info)
        snapshot.client_info = client_info_snapshot(*info);
    return snapshot;
}

AppSettingsSnapshot settings_snapshot(lib::AppHandle const& app)
{
    return AppSettingsSnapshot {
        lib::load_history_settings(app),
        lib::load_sync_settings(app),
        lib::load_injection_settings(app),
        lib::load_recording_settings(app),
        lib::load_startup_settings(app),
        lib::load_update_channel(app).channel,
        lib::load_sync_last_pull_at(app),
    };
}

TriggerDiagnosticsSnapshot trigger_diagnostics(lib::AppHandle const& app, lib::BackendConfig const& config)
{
    // The first two values fill fields of the same type, as do the three profile ids, so swapping
    // two of them would still compile and report them under the wrong names.
    return TriggerDiagnosticsSnapshot {
        lib::load_speechmike_profile_map(app),
        lib::load_double_tap_profile_map(app),
        lib::load_hotkeys_map(app),
        config.voice_profile_id,
        config.dual_profile_id,
        config.text_action_profile_id,
    };
}

AudioInputDiagnosticsSnapshot audio_input_diagnostics(lib::AppHandle const& app, lib::AppState const& state)
{
    AudioInputDiagnosticsSnapshot snapshot;
    // The saved choice is not compared with the device list, so it may name a device that is not
    // in it.
    snapshot.selected_device = lib::load_audio_input_device(app);
    snapshot.available_devices = audio::list_audio_input_devices(*audio::audio_host_of(state));
    snapshot.has_any_input_device = !snapshot.available_devices.empty();
    return snapshot;
}

RuntimeDiagnosticsSnapshot runtime_diagnostics(lib::AppState const& state)
{
    auto recording = state.recording_state.get();
    return RuntimeDiagnosticsSnapshot { speechmike::speechmike_is_connected(state), std::string(recording_operations::recording_state_name(recording)) };
}

// The optional result can be handed to add_logs as it is, since that step accepts an absent
// folder.
std::optional<std::filesystem::path> bug_report_log_folder(lib::AppHandle const& app)
{
    return lib::log_directory(app.storage_paths(), app.env(), app.config().identifier);
}

}
