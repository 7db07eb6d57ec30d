#pragma once

#include "common/env.h"
#include "common/json.h"
#include "lib/runtime_profile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::lib {

inline constexpr std::string_view app_identifier = "com.murmaline.desktop";
inline constexpr std::string_view store_file_name = "murmaline-store.json";
inline constexpr std::string_view history_db_file_name = "history.db";
inline constexpr std::string_view recordings_folder_name = "audio_records";
inline constexpr std::string_view keychain_base_name = "MurmalineDesktopApiKey";

// Where everything the program writes lives; decided once at start-up.
struct RuntimeStoragePaths {
    bool using_custom_paths = false;
    std::optional<std::string> profile_root;
    std::optional<std::string> config_dir;
    std::optional<std::string> data_dir;
    std::optional<std::string> log_dir;
    std::string store_path;
    std::optional<std::string> history_db_path;
    std::optional<std::string> recordings_dir;
    std::string api_key_target;

    bool operator==(RuntimeStoragePaths const&) const = default;
};

// The nine keys in field order; absent values are null.
OrderedJson to_json(RuntimeStoragePaths const& paths);
// "RuntimeStoragePaths { using_custom_paths: false, profile_root: None, ... }"
std::string debug_text(RuntimeStoragePaths const& paths);

// The inputs of the path decision other than the arguments.
struct StoragePathContext {
    common::Env const& env; // HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME
    std::optional<std::string> dev_default_root;
    std::optional<std::string> working_directory;
};

RuntimeStoragePaths parse_storage_paths(std::vector<std::string> const& args, StoragePathContext const& context);

// The identifier in effect: unchanged in normal identity; ".dev" added in
// development identity; ".dev-" and a hash of the root with a profile root.
std::string dev_bundle_identifier(RuntimeProfileConfig const& profile, std::string_view identifier);

// The development default root, or nothing (normal identity, a profile root
// given, or no usable HOME).
std::optional<std::string> dev_profile_root(RuntimeProfileConfig const& profile, common::Env const& env);

// Absolute form of a path given on the command line.
std::string resolve_cli_path(std::string const& path, std::optional<std::string> const& working_directory);

// The log folder: the storage log folder, else the platform's for the
// identifier; nothing without either.
std::optional<std::filesystem::path> log_directory(RuntimeStoragePaths const& paths, common::Env const& env, std::string const& identifier);

// The process-wide paths: set once by start-up.
void set_storage_paths(RuntimeStoragePaths paths);
std::optional<RuntimeStoragePaths> stored_storage_paths();

}
