#pragma once

// What the desktop shell is created with. Kept apart from the shell itself
// so that the program can describe it without including the toolkit: the
// shell lives in a module of its own (desktop_shell_module.h).

#include "lib/app_config.h"
#include "shell/app_scheme.h"

#include <filesystem>
#include <optional>

namespace murmaline::shell {

struct GtkShellOptions {
    lib::AppConfig config;
    // The window-state file of `main` (".window-state.json" in the
    // configuration folder); none keeps no window state.
    std::optional<std::filesystem::path> window_state_file;
    // Where the web engine keeps the pages' storage and its cache; none
    // leaves the engine's own defaults.
    std::optional<std::filesystem::path> web_data_dir;
    std::optional<std::filesystem::path> web_cache_dir;
    // The files of the application's origin; empty: the embedded table.
    AssetLoader assets;
    // The automation socket, served while `run` runs; empty: none.
    std::filesystem::path automation_socket;
};

}
