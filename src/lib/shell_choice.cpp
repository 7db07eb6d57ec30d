#include "lib/shell_choice.h"

#include "common/log.h"
#include "common/xdg_dirs.h"
#include "shell/desktop_shell_module.h"
#include "shell/headless_shell.h"
#include "shell/window_state_file.h"

namespace murmaline::lib {

namespace {

// Where the desktop shell keeps the state of `main` and the pages' storage:
// the configuration and data folders of this run, so that development and
// custom profiles stay apart from the normal one.
shell::GtkShellOptions desktop_shell_options(common::Env const& env, std::filesystem::path const& socket_path, AppConfig const& config,
    RuntimeStoragePaths const& paths)
{
    shell::GtkShellOptions options;
    options.config = config;
    options.automation_socket = socket_path;
    std::optional<std::string> config_dir = paths.config_dir;
    if (!config_dir)
        if (auto config_home = common::xdg_config_home(env))
            config_dir = (std::filesystem::path(*config_home) / config.identifier).string();
    if (config_dir)
        options.window_state_file = std::filesystem::path(*config_dir) / shell::window_state_file_name;
    if (paths.data_dir)
        options.web_data_dir = std::filesystem::path(*paths.data_dir) / "web";
    if (auto cache_home = common::xdg_cache_home(env))
        options.web_cache_dir = std::filesystem::path(*cache_home) / config.identifier / "web";
    return options;
}

}

bool wants_headless(std::vector<std::string> const& args, common::Env const& env)
{
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--headless")
            return true;
    // A Wayland session without Xwayland has no DISPLAY; GTK opens its
    // windows on the compositor directly.
    return !env.trimmed_non_empty("DISPLAY") && !env.trimmed_non_empty("WAYLAND_DISPLAY");
}

std::unique_ptr<shell::Shell> make_shell(std::vector<std::string> const& args, common::Env const& env, std::filesystem::path const& socket_path,
    AppConfig const& config, RuntimeStoragePaths const& paths)
{
    if (!wants_headless(args, env)) {
        auto desktop = shell::create_desktop_shell(desktop_shell_options(env, socket_path, config, paths));
        if (desktop)
            return std::move(*desktop);
        logging::warn(logging::Target::App, "Desktop shell unavailable ({}); running headless", desktop.error());
    }
    return std::make_unique<shell::HeadlessShell>(socket_path);
}

}
