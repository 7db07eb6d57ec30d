#pragma once

#include "common/env.h"
#include "lib/app_config.h"
#include "lib/storage_paths.h"
#include "shell/shell.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace murmaline::lib {

// The desktop shell when a display is available (an X display or a Wayland
// compositor) and "--headless" was not given, else the headless shell. Both serve the automation socket.
std::unique_ptr<shell::Shell> make_shell(std::vector<std::string> const& args, common::Env const& env,
    std::filesystem::path const& socket_path, AppConfig const& config, RuntimeStoragePaths const& paths);

bool wants_headless(std::vector<std::string> const& args, common::Env const& env);

}
