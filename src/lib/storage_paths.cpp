/*
 * Works out where a run keeps its settings, history, recordings and logs, from command-line flags,
 * the development default root and the XDG folders. parse_storage_paths scans the flags, picks a
 * root or the XDG defaults, derives the file paths from the folders and makes the paths absolute
 * last. The development helpers give a profile its own identifier and default root, which reaches
 * the parser through its context. The result can be stored once for the process and rendered as
 * JSON or log text.
 */
#include "lib/storage_paths.h"

#include "common/ids.h"
#include "common/log.h"
#include "common/set_once.h"
#include "common/xdg_dirs.h"
#include "common/text.h"

#include <array>
#include <filesystem>

namespace murmaline::lib {

namespace {

// The values serve as indexes into FlagValues, whose array has one element per row of flags. A new
// slot therefore needs its own row in that table, or its index falls outside the array.
enum class Slot { ProfileRoot, ConfigDir, DataDir, LogDir, StorePath, HistoryDbPath, RecordingsDir, ApiKeyTarget };

constexpr std::array<std::pair<std::string_view, Slot>, 8> flags { {
    { "--murmaline-profile-root", Slot::ProfileRoot },
    { "--murmaline-config-dir", Slot::ConfigDir },
    { "--murmaline-data-dir", Slot::DataDir },
    { "--murmaline-log-dir", Slot::LogDir },
    { "--murmaline-store-path", Slot::StorePath },
    { "--murmaline-history-db-path", Slot::HistoryDbPath },
    { "--murmaline-recordings-dir", Slot::RecordingsDir },
    { "--murmaline-api-key-target", Slot::ApiKeyTarget },
} };

struct FlagValues {
    std::array<std::optional<std::string>, flags.size()> values;
    bool any_flag = false;

    std::optional<std::string>& operator[](Slot slot) { return values[static_cast<size_t>(slot)]; }
};

// Accepts both --flag=value and --flag value. Blank values are ignored and do not set any_flag;
// when a flag is repeated, the last value that is not blank wins.
FlagValues scan_flags(std::vector<std::string> const& args)
{
    FlagValues result;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string argument = common::trim(args[i]);
        for (auto const& [flag, slot] : flags) {
            // The equals sign must follow the flag name directly, so a longer option that merely
            // begins with the same text does not match.
            if (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=') {
                std::string value = common::trim(std::string_view(argument).substr(flag.size() + 1));
                if (!value.empty()) {
                    result[slot] = value;
                    result.any_flag = true;
                }
                break;
            }
            if (argument == flag) {
                if (i + 1 < args.size()) {
                    std::string value = common::trim(args[i + 1]);
                    if (!value.empty()) {
                        result[slot] = value;
                        result.any_flag = true;
                    }
                }
                // Skips the argument after a bare flag, even a blank one, so that it is not
                // scanned as a flag itself.
                ++i;
                break;
            }
        }
    }
    return result;
}

// Follows the rules of filesystem paths: an absolute name replaces the base, so joining /a and /b
// gives /b.
std::string join(std::string_view base, std::string_view name)
{
    return (std::filesystem::path(base) / std::filesystem::path(name)).string();
}

std::optional<std::string> absolute(std::optional<std::string> const& path, std::optional<std::string> const& working_directory)
{
    if (!path)
        return std::nullopt;
    return resolve_cli_path(*path, working_directory);
}

// A function-local static is built on first use, so the slot does not depend on the order in which
// globals are initialised.
common::SetOnce<RuntimeStoragePaths>& paths_slot()
{
    static common::SetOnce<RuntimeStoragePaths> slot;
    return slot;
}

}

// Leaves POSIX absolute paths, paths that start with two backslashes and drive paths such as
// C:/data alone, and puts others under the working directory. With /home/u, data becomes
// /home/u/data. Without a working directory a relative path stays relative. Dot segments are not
// resolved.
std::string resolve_cli_path(std::string const& path, std::optional<std::string> const& working_directory)
{
    if (path.starts_with('/') || path.starts_with("\\\\"))
        return path;
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\'))
        return path;
    if (!working_directory)
        return path;
    return join(*working_directory, path);
}

std::string dev_bundle_identifier(RuntimeProfileConfig const& profile, std::string_view identifier)
{
    if (!profile.dev_mode)
        return std::string(identifier);
    if (!profile.profile_root)
        return std::string(identifier) + ".dev";
    // Spellings of one root are brought together before hashing: backslashes become slashes,
    // trailing slashes go and ASCII letters are lowered, so /Tmp/Dev/ and /tmp/dev give the same
    // identifier. Changing these steps gives existing profiles a new identifier.
    std::string normalized = common::trim(*profile.profile_root);
    for (char& c : normalized)
        if (c == '\\')
            c = '/';
    while (!normalized.empty() && normalized.back() == '/')
        normalized.pop_back();
    normalized = common::ascii_lower(normalized);
    uint64_t hash = common::fnv1a_64(normalized);
    // Folds the 64-bit hash to 32 bits by XOR of its halves, which fits the 8 hex digits below:
    // 0x1111111122222222 becomes 33333333.
    uint32_t folded = static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash & 0xffffffffULL);
    return std::string(identifier) + ".dev-" + common::hex_lower(folded, 8);
}

std::optional<std::string> dev_profile_root(RuntimeProfileConfig const& profile, common::Env const& env)
{
    if (!profile.dev_mode || profile.profile_root)
        return std::nullopt;
    auto data_home = common::xdg_data_home(env);
    if (!data_home)
        return std::nullopt;
    // The profile has no root at this point, so the folder name is the application identifier with
    // .dev added, without a hash.
    return join(*data_home, dev_bundle_identifier(profile, app_identifier));
}

RuntimeStoragePaths parse_storage_paths(std::vector<std::string> const& args, StoragePathContext const& context)
{
    FlagValues flag = scan_flags(args);
    RuntimeStoragePaths paths;

    std::optional<std::string> root = flag[Slot::ProfileRoot];
    if (root) {
        // The development root applies only when no flag has a value. With just
        // --murmaline-data-dir=/d there is no root: data goes to /d, the other folders use their
        // XDG defaults, and the paths still count as custom.
        paths.using_custom_paths = true;
    } else if (!flag.any_flag) {
        root = context.dev_default_root;
        paths.using_custom_paths = root.has_value();
    } else {
        paths.using_custom_paths = true;
    }

    if (root) {
        // A folder flag beats the root for that folder alone. With root /p and log flag /l, the
        // folders are /p/config, /p/data and /l.
        paths.config_dir = flag[Slot::ConfigDir].value_or(join(*root, "config"));
        paths.data_dir = flag[Slot::DataDir].value_or(join(*root, "data"));
        paths.log_dir = flag[Slot::LogDir].value_or(join(*root, "logs"));
    } else {
        auto config_home = common::xdg_config_home(context.env);
        auto data_home = common::xdg_data_home(context.env);
        auto state_home = common::xdg_state_home(context.env);
        paths.config_dir = flag[Slot::ConfigDir];
        // When the XDG folder is unknown too, the path stays unset, and what is derived from it
        // below stays unset or falls back.
        if (!paths.config_dir && config_home)
            paths.config_dir = join(*config_home, app_identifier);
        paths.data_dir = flag[Slot::DataDir];
        if (!paths.data_dir && data_home)
            paths.data_dir = join(*data_home, app_identifier);
        paths.log_dir = flag[Slot::LogDir];
        if (!paths.log_dir && state_home)
            paths.log_dir = join(join(*state_home, app_identifier), "logs");
    }

    // The store path is never unset: without a configuration folder it is the bare file name,
    // which is later placed under the working directory if there is one.
    if (flag[Slot::StorePath])
        paths.store_path = *flag[Slot::StorePath];
    else if (paths.config_dir)
        paths.store_path = join(*paths.config_dir, store_file_name);
    else
        paths.store_path = std::string(store_file_name);

    paths.history_db_path = flag[Slot::HistoryDbPath];
    // The history database and the recordings follow the data folder, so --murmaline-data-dir
    // moves both unless they have flags of their own.
    if (!paths.history_db_path && paths.data_dir)
        paths.history_db_path = join(*paths.data_dir, history_db_file_name);
    paths.recordings_dir = flag[Slot::RecordingsDir];
    if (!paths.recordings_dir && paths.data_dir)
        paths.recordings_dir = join(*paths.data_dir, recordings_folder_name);

    // Custom paths get a target of their own, named after a hash of the store path, so that
    // profiles with different stores do not share a key entry. The hash uses the path before it is
    // made absolute below; swapping these steps would change the target for relative paths.
    if (flag[Slot::ApiKeyTarget])
        paths.api_key_target = *flag[Slot::ApiKeyTarget];
    else if (paths.using_custom_paths)
        paths.api_key_target = std::string(keychain_base_name) + "::" + common::hex_lower(common::fnv1a_64(paths.store_path), 16);
    else
        paths.api_key_target = std::string(keychain_base_name);

    auto const& cwd = context.working_directory;
    // Done after the derivations, so a relative root is resolved once for each finished path: root
    // p under /home/u gives /home/u/p/config.
    paths.profile_root = absolute(root, cwd);
    paths.config_dir = absolute(paths.config_dir, cwd);
    paths.data_dir = absolute(paths.data_dir, cwd);
    paths.log_dir = absolute(paths.log_dir, cwd);
    paths.store_path = resolve_cli_path(paths.store_path, cwd);
    paths.history_db_path = absolute(paths.history_db_path, cwd);
    paths.recordings_dir = absolute(paths.recordings_dir, cwd);

    for (auto* path : { &paths.profile_root, &paths.config_dir, &paths.data_dir, &paths.log_dir, &paths.history_db_path, &paths.recordings_dir })
        if (*path)
            **path = common::utf8_lossy(**path);
    paths.store_path = common::utf8_lossy(paths.store_path);
    return paths;
}

// Unset paths appear as null instead of being left out, so the set of members is the same for each
// run.
OrderedJson to_json(RuntimeStoragePaths const& paths)
{
    OrderedJson value = OrderedJson::object();
    value["using_custom_paths"] = paths.using_custom_paths;
    value["profile_root"] = common::json_or_null<OrderedJson>(paths.profile_root);
    value["config_dir"] = common::json_or_null<OrderedJson>(paths.config_dir);
    value["data_dir"] = common::json_or_null<OrderedJson>(paths.data_dir);
    value["log_dir"] = common::json_or_null<OrderedJson>(paths.log_dir);
    value["store_path"] = paths.store_path;
    value["history_db_path"] = common::json_or_null<OrderedJson>(paths.history_db_path);
    value["recordings_dir"] = common::json_or_null<OrderedJson>(paths.recordings_dir);
    value["api_key_target"] = paths.api_key_target;
    return value;
}

std::string debug_text(RuntimeStoragePaths const& paths)
{
    using logging::optional_text;
    return "RuntimeStoragePaths { using_custom_paths: " + std::string(paths.using_custom_paths ? "true" : "false")
        + ", profile_root: " + optional_text(paths.profile_root)
        + ", config_dir: " + optional_text(paths.config_dir)
        + ", data_dir: " + optional_text(paths.data_dir)
        + ", log_dir: " + optional_text(paths.log_dir)
        + ", store_path: " + common::json_quote(paths.store_path)
        + ", history_db_path: " + optional_text(paths.history_db_path)
        + ", recordings_dir: " + optional_text(paths.recordings_dir)
        + ", api_key_target: " + common::json_quote(paths.api_key_target) + " }";
}

void set_storage_paths(RuntimeStoragePaths paths)
{
    paths_slot().set(std::move(paths));
}

std::optional<RuntimeStoragePaths> stored_storage_paths()
{
    return paths_slot().get();
}

// A log folder already settled in paths wins. The fallback uses the identifier passed in, whereas
// parse_storage_paths builds its default from app_identifier. Nothing is returned when no state
// folder is known either.
std::optional<std::filesystem::path> log_directory(RuntimeStoragePaths const& paths, common::Env const& env, std::string const& identifier)
{
    if (paths.log_dir)
        return std::filesystem::path(*paths.log_dir);
    if (auto state_home = common::xdg_state_home(env))
        return std::filesystem::path(*state_home) / identifier / "logs";
    return std::nullopt;
}

}
