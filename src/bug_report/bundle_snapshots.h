#pragma once

// What the bundle records about this run: the machine, the service, the
// settings and the live diagnostics. Reading them never fails; service
// failures are written into the backend snapshot instead.

#include "bug_report/bundle_records.h"
#include "common/env.h"
#include "lib/backend_config.h"

#include <filesystem>
#include <optional>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::bug_report {

// Platform "linux", the machine's architecture (uname -m), and the host,
// user and system names from the environment only.
SystemSnapshot system_snapshot(common::Env const& env);

// The version and client information of the service, asked one after the
// other on a clone of the shared client; the mock version and empty client
// information without a request in mock-service mode or without a client.
BackendSnapshot backend_snapshot(lib::AppState& state, lib::BackendConfig const& config);

AppSettingsSnapshot settings_snapshot(lib::AppHandle const& app);
TriggerDiagnosticsSnapshot trigger_diagnostics(lib::AppHandle const& app, lib::BackendConfig const& config);
AudioInputDiagnosticsSnapshot audio_input_diagnostics(lib::AppHandle const& app, lib::AppState const& state);
RuntimeDiagnosticsSnapshot runtime_diagnostics(lib::AppState const& state);

// The log folder of this run: the storage paths' log folder, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/<identifier>/logs, as start-up
// resolves it for the logger.
std::optional<std::filesystem::path> bug_report_log_folder(lib::AppHandle const& app);

}
