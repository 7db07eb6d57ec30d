#pragma once

// Where the history lives, resolved again on every operation, and the kill
// switch that turns every write off.

#include "common/clock.h"
#include "common/env.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::history {

// What every history operation reads: the environment (kill switch, the
// exported paths, the legacy copy), the wall clock (retention) and the
// database path of this run's storage paths.
struct HistoryContext {
    common::Env const& env;
    common::Clock const& clock;
    std::optional<std::string> storage_history_db_path;
};

HistoryContext history_context(lib::AppHandle const& app);

// MURMALINE_HISTORY_DB_PATH (not blank), else the storage paths' database,
// else ${XDG_DATA_HOME:-$HOME/.local/share}/com.murmaline.desktop/history.db,
// else /tmp/murmaline-history.db.
std::filesystem::path history_db_path(HistoryContext const& context);

// MURMALINE_RECORDINGS_DIR (not blank), else "audio_records" beside the
// database file (in /tmp when the database path has no folder).
std::filesystem::path recordings_dir(HistoryContext const& context);

// MURMALINE_HISTORY_DISABLE: "1", "true" or "yes".
bool history_disabled_by_env(HistoryContext const& context);

// True only for a path strictly inside the recordings folder once both are
// resolved (links and all): a path with a ".." part, a path that does not
// exist and a link that leads out are outside. Only such files are deleted.
bool path_in_recordings_dir(HistoryContext const& context, std::filesystem::path const& path);

}
