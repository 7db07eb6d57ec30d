#pragma once

// What every command, listener and task is given: the shell, the runtime,
// the seams (environment, clocks, external tools), the storage paths and
// profile of this run, the compiled configuration, the settings store and the
// registered `AppState`.

#include "common/clock.h"
#include "common/command_runner.h"
#include "common/env.h"
#include "common/task_runtime.h"
#include "lib/app_config.h"
#include "lib/runtime_profile.h"
#include "settings/settings_store.h"
#include "lib/storage_paths.h"
#include "shell/shell.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmaline::lib {

struct AppState;

struct AppServices {
    shell::Shell& shell;
    common::TaskRuntime& runtime;
    common::Env& env;
    common::Clock& clock;
    common::Sleeper& sleeper;
    common::CommandRunner& runner;
    settings::SettingsStoreRegistry& stores;
    AppConfig const& config;
    RuntimeStoragePaths paths;
    RuntimeProfileConfig profile;
    std::vector<std::string> args;
    std::string executable_path;
};

class AppHandle {
public:
    explicit AppHandle(AppServices services)
        : m_services(std::move(services))
    {
    }

    shell::Shell& shell() const { return m_services.shell; }
    common::TaskRuntime& runtime() const { return m_services.runtime; }
    common::Env& env() const { return m_services.env; }
    common::Clock& clock() const { return m_services.clock; }
    common::Sleeper& sleeper() const { return m_services.sleeper; }
    common::CommandRunner& runner() const { return m_services.runner; }
    AppConfig const& config() const { return m_services.config; }
    RuntimeStoragePaths const& storage_paths() const { return m_services.paths; }
    RuntimeProfileConfig const& profile() const { return m_services.profile; }
    std::vector<std::string> const& args() const { return m_services.args; }
    std::string const& executable_path() const { return m_services.executable_path; }

    // The store of this run's store path (one instance per path).
    std::expected<std::shared_ptr<settings::SettingsStore>, std::string> open_settings_store() const;

    // The registered state. Asking before setup registered it is a fault of
    // the program and ends the process.
    std::shared_ptr<AppState> app_state() const;
    std::shared_ptr<AppState> try_app_state() const;
    // The first registration wins; later ones are ignored.
    void register_app_state(std::shared_ptr<AppState> state);

    void emit_all(std::string_view event, OrderedJson const& payload) const { shell().emit_all(event, payload); }
    void emit_all_text(std::string_view event, std::string_view text) const { shell().emit_all_text(event, text); }
    void emit_to(std::string_view label, std::string_view event, OrderedJson const& payload) const { shell().emit_to(label, event, payload); }
    void emit_all_badge_main(std::string_view event, OrderedJson const& payload) const { shell().emit_all_badge_main(event, payload); }

private:
    AppServices m_services;
    mutable std::mutex m_state_mutex;
    std::shared_ptr<AppState> m_state;
};

}
