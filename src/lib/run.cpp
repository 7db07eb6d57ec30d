#include "lib/run.h"

#include "commands/command_table.h"
#include "common/clock.h"
#include "common/command_runner.h"
#include "common/env.h"
#include "common/log.h"
#include "common/panic.h"
#include "common/private_file.h"
#include "common/task_runtime.h"
#include "lib/app_config.h"
#include "lib/app_handle.h"
#include "lib/env_files.h"
#include "lib/profile_lock.h"
#include "lib/runtime_profile.h"
#include "settings/settings_store.h"
#include "lib/setup.h"
#include "lib/shell_choice.h"
#include "lib/single_launch.h"
#include "lib/window_events.h"
#include "lib/storage_paths.h"
#include "shell/automation_server.h"
#include "telemetry/telemetry.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

namespace murmaline::lib {

namespace fs = std::filesystem;
using logging::Target;

namespace {

// 8 * 1024 * 1024 is 8,388,608 bytes; the error text for a failed thread creation states the same
// size in words, so change both together.
constexpr size_t configuration_stack_bytes = 8 * 1024 * 1024;

// The error_code form keeps a deleted or unreadable working directory from throwing; callers get
// no value and start-up goes on.
std::optional<fs::path> current_directory()
{
    std::error_code error;
    auto path = fs::current_path(error);
    if (error)
        return std::nullopt;
    return path;
}

// Resolves the link that Linux keeps to the running binary. On failure the text is empty, and
// `run` then looks for environment files without an executable directory.
std::string executable_path()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// Builds the compiled configuration on a thread with a deep stack. A failure
// there is a fault of the build: one line on standard error, exit code 101.
AppConfig build_config_on_large_stack()
{
    // Shared with the thread by pointer while it sits in this stack frame, so the join below must
    // come before any return or read of its members.
    struct Job {
        AppConfig config;
        std::exception_ptr error;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, configuration_stack_bytes);
    pthread_t thread;
    // Captures nothing, so it converts to the plain function pointer that pthread_create takes.
    auto entry = [](void* argument) -> void* {
        auto* work = static_cast<Job*>(argument);
        pthread_setname_np(pthread_self(), "gen-context");
        try {
            work->config = build_app_config();
        } catch (...) {
            // An exception must not leave a thread's entry function, so it is carried back and
            // examined after the join.
            work->error = std::current_exception();
        }
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, entry, &job) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    if (job.error) {
        std::fputs("generated application context panicked during creation\n", stderr);
        // Ends at once, without running static destructors or exit handlers.
        std::_Exit(101);
    }
    return job.config;
}

// Publishes the decided paths as environment variables. An optional path that is absent leaves its
// variable untouched instead of clearing it, and a failed export aborts the start.
void export_storage_paths(RuntimeStoragePaths const& paths, common::Env& env)
{
    auto must_set = [&](char const* name, std::string const& value) {
        if (!env.set(name, value)) {
            std::fprintf(stderr, "failed to export %s\n", name);
            std::abort();
        }
    };
    must_set("MURMALINE_STORE_PATH", paths.store_path);
    must_set("MURMALINE_API_KEY_TARGET", paths.api_key_target);
    if (paths.history_db_path)
        must_set("MURMALINE_HISTORY_DB_PATH", *paths.history_db_path);
    if (paths.recordings_dir)
        must_set("MURMALINE_RECORDINGS_DIR", *paths.recordings_dir);
    if (paths.log_dir)
        must_set("MURMALINE_LOG_DIR", *paths.log_dir);
}

// An exception that escapes everything is logged like a crash before the
// previous handler ends the process.
std::terminate_handler previous_terminate_handler = nullptr;

// Keeps the handler that was installed before, so the message is logged first and the earlier
// handler still runs. The final abort covers a missing handler or one that returns, since a
// terminate handler must not return.
void install_panic_hook()
{
    previous_terminate_handler = std::set_terminate([] {
        common::log_panic(common::current_exception_message(std::current_exception()));
        if (previous_terminate_handler)
            previous_terminate_handler();
        std::abort();
    });
}

}

int run(int argc, char** argv)
{
    // A peer that goes away must end a write with an error, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    common::Env& env = common::system_env();
    auto cwd = current_directory();
    std::string executable = executable_path();
    std::optional<fs::path> executable_directory;
    if (!executable.empty())
        executable_directory = fs::path(executable).parent_path();
    EnvFilesResult env_files = load_env_files(env, cwd, executable_directory);

    std::vector<std::string> args(argv, argv + argc);
    RuntimeProfileConfig profile = decide_runtime_profile(args, env);
    set_runtime_profile_config(profile);

    std::optional<std::string> working_directory;
    if (cwd)
        working_directory = cwd->string();
    RuntimeStoragePaths paths = parse_storage_paths(args, { env, dev_profile_root(profile, env), working_directory });
    set_storage_paths(paths);
    export_storage_paths(paths, env);

    static AppConfig const config = [&] {
        AppConfig built = build_config_on_large_stack();
        built.identifier = dev_bundle_identifier(profile, built.identifier);
        return built;
    }();

    if (telemetry::telemetry_enabled(env))
        telemetry::open_telemetry_file();
    install_panic_hook();

    // A second launch hands its arguments to the running instance and ends;
    // the profile lock, held until the process ends, keeps a second
    // instance off this profile even when two launches race.
    static ProfileLock profile_lock(ProfileLock::path_for_store(paths.store_path));
    SingleLaunch launch = settle_single_launch(
        { config.identifier, shell::automation_socket_path(config.identifier, env.get("XDG_RUNTIME_DIR")), args, working_directory.value_or("") },
        profile_lock, common::system_clock(), common::system_sleeper());
    if (launch.outcome == SingleLaunch::Outcome::HandedOver)
        return 0;
    if (launch.outcome == SingleLaunch::Outcome::Refuse) {
        std::fprintf(stderr, "%s\n", launch.refusal.c_str());
        return 1;
    }

    auto log_dir = log_directory(paths, env, config.identifier);
    if (log_dir)
        (void)common::create_private_dirs(*log_dir);
    logging::initialize(logging::level_from_text(env.get("MURMALINE_LOG_LEVEL")), log_dir);
    for (auto const& warning : env_files.warnings)
        logging::warn(Target::App, "{}", warning);
    for (auto const& warning : launch.warnings)
        logging::warn(Target::App, "{}", warning);

    std::unique_ptr<shell::Shell> shell = make_shell(args, env, launch.socket_path, config, paths);
    static AppHandle* app = new AppHandle(AppServices {
        *shell,
        common::task_runtime(),
        env,
        common::system_clock(),
        common::system_sleeper(),
        common::system_command_runner(),
        settings::settings_store_registry(),
        config,
        paths,
        profile,
        args,
        executable,
    });

    shell->set_window_event_handler([](shell::WindowEvent const& event) { on_window_event(*app, event); });
    shell->set_second_instance_handler([](std::vector<std::string> const&, std::string const&) { show_main_window(app->shell()); });
    shell->set_command_handler([](shell::CommandCall call, shell::ReplyFunction reply) {
        return commands::command_table().dispatch(*app, std::move(call), std::move(reply));
    });
    return shell->run([] { return setup(*app); });
}

void show_main_window(shell::Shell& shell)
{
    if (!shell.has_window("main"))
        return;
    shell.unminimize_window("main");
    shell.show_window("main");
    shell.focus_window("main");
}

}
