#pragma once

// The local telemetry log: one JSON object per line ({"event", "fields",
// "ts_ms"}, keys sorted, compact), appended to a file that only the user can
// read. Off unless MURMALINE_TELEMETRY is "1", "true" or "yes"; the switch is
// read at every event. Nothing is ever sent anywhere, and every failure is
// silent: a line that cannot be written is lost and the next event tries to
// open the file again.

#include "common/clock.h"
#include "common/env.h"
#include "common/json.h"
#include "common/private_file.h"
#include "lib/storage_paths.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::telemetry {

inline constexpr std::string_view telemetry_file_name = "murmaline-telemetry.jsonl";

bool telemetry_enabled(common::Env const& env);

// MURMALINE_TELEMETRY_PATH as given when it is not blank; else the log
// folder of the storage paths; else
// ${XDG_STATE_HOME:-$HOME/.local/state}/com.murmaline.desktop; else /tmp.
// Folders are never created here.
std::filesystem::path telemetry_file_path(common::Env const& env, std::optional<lib::RuntimeStoragePaths> const& paths);
// The path of this process (its environment and storage paths), also when
// telemetry is off.
std::filesystem::path telemetry_file_path();

// What one event is written with: where the switch and the path come from,
// and the clock of the timestamp.
struct TelemetryContext {
    common::Env const& env;
    common::Clock const& clock;
    std::optional<lib::RuntimeStoragePaths> paths;
};

// An open telemetry file behind one lock, so that lines of concurrent events
// never mix. Any thread.
class TelemetrySink {
public:
    // Opens the file when none is open yet; true when one is open after.
    bool ensure_open(TelemetryContext const& context);
    // Writes one line when telemetry is on; opens the file first if needed.
    void record(TelemetryContext const& context, std::string_view event, Json fields);
    bool is_open() const;

private:
    bool open_locked(TelemetryContext const& context);

    mutable std::mutex m_mutex;
    common::UniqueFd m_file;
};

// The process's sink when telemetry is on, else nothing. Created once.
TelemetrySink* telemetry_sink();

// Records `event` with `fields` in the process's telemetry file. Never fails
// towards the caller. Any thread.
void record_telemetry_event(std::string_view event, Json fields);

// Start-up: opens the file at once when telemetry is on, so that it exists
// from the start.
void open_telemetry_file();

}
