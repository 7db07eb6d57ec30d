/*
 * Works out where the database and the recordings are from the environment, the storage paths and
 * fixed fallbacks, and tests whether a file lies in the recordings folder. The default folder
 * follows from the database path, so moving the database moves it as well.
 */
#include "history/history_paths.h"

#include "lib/app_handle.h"
#include "common/xdg_dirs.h"
#include "lib/storage_paths.h"

#include <algorithm>

namespace murmaline::history {

namespace fs = std::filesystem;

namespace {

constexpr char const* fallback_db_path = "/tmp/murmaline-history.db";

// A variable's value unchanged, when it is set and not blank.
std::optional<std::string> untrimmed_non_blank(common::Env const& env, std::string_view name)
{
    // Trimming serves only the blank test; spaces around a path may belong to its name and are
    // kept.
    if (!env.trimmed_non_empty(name))
        return std::nullopt;
    return env.get(name);
}

bool has_parent_reference(fs::path const& path)
{
    // Compares whole components: "a/../b" matches, a file named "a..b" does not.
    return std::any_of(path.begin(), path.end(), [](fs::path const& part) { return part == ".."; });
}

// `path` lies below `folder`, comparing whole components.
bool strictly_below(fs::path const& path, fs::path const& folder)
{
    // For the folder /r/audio, the path /r/audio2/x differs at the second name and is outside,
    // /r/audio itself leaves no component over and is outside too, and /r/audio/x leaves "x" and
    // is inside.
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (folder_end != folder.end())
        return false;
    // A trailing separator leaves an empty last component on the folder side
    // only; what remains of `path` must name something.
    return std::any_of(path_at, path.end(), [](fs::path const& part) { return !part.empty(); });
}

}

HistoryContext history_context(lib::AppHandle const& app)
{
    // The context holds references to the environment and the clock, so it must not outlive them.
    return { app.env(), app.clock(), app.storage_paths().history_db_path };
}

fs::path history_db_path(HistoryContext const& context)
{
    if (auto value = untrimmed_non_blank(context.env, "MURMALINE_HISTORY_DB_PATH"))
        return *value;
    if (context.storage_history_db_path)
        return *context.storage_history_db_path;
    if (auto data_home = common::xdg_data_home(context.env))
        return fs::path(*data_home) / lib::app_identifier / lib::history_db_file_name;
    return fallback_db_path;
}

fs::path recordings_dir(HistoryContext const& context)
{
    if (auto value = untrimmed_non_blank(context.env, "MURMALINE_RECORDINGS_DIR"))
        return *value;
    fs::path parent = history_db_path(context).parent_path();
    if (parent.empty())
        parent = "/tmp";
    return parent / lib::recordings_folder_name;
}

bool history_disabled_by_env(HistoryContext const& context)
{
    return context.env.switch_on("MURMALINE_HISTORY_DISABLE");
}

bool path_in_recordings_dir(HistoryContext const& context, fs::path const& path)
{
    if (path.empty() || has_parent_reference(path))
        return false;
    // The overloads with an error code don't throw for a missing file; when the folder itself does
    // not exist, no path counts as inside.
    std::error_code error;
    fs::path folder = fs::canonical(recordings_dir(context), error);
    if (error)
        return false;
    fs::path resolved = fs::canonical(path, error);
    if (error)
        return false;
    return strictly_below(resolved, folder);
}

}
