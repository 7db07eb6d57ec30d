#pragma once

#include "common/env.h"
#include "common/task_runtime.h"
#include "lib/app_config.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "settings/settings_store.h"
#include "support/manual_clock.h"
#include "support/recording_shell.h"
#include "support/scripted_command_runner.h"
#include "support/temp_dir.h"

#include <memory>

namespace murmaline::testing {

// Everything a command, flow or listener needs, with every seam replaced:
// a temporary profile folder (config/, data/, logs/, data/audio_records/),
// an environment in memory with HOME inside the folder, a recording shell,
// a manual clock, a recording sleeper, a scripted tool runner, a settings
// store of its own and a task runtime of its own.
class TestApp {
public:
    // `sleeper`, when given, replaces the recording sleeper for everything
    // the app handle reaches (tests that watch sleeps among other calls).
    explicit TestApp(common::Sleeper* sleeper = nullptr);
    ~TestApp();

    lib::AppHandle& app() { return *m_app; }
    RecordingShell& shell() { return m_shell; }
    common::MapEnv& env() { return m_env; }
    ManualClock& clock() { return m_clock; }
    RecordingSleeper& sleeper() { return m_sleeper; }
    ScriptedCommandRunner& runner() { return m_runner; }
    common::TaskRuntime& runtime() { return m_runtime; }
    TempDir const& dir() const { return m_dir; }
    settings::SettingsStore& store();

    // Registers a fresh AppState (mock switches off) and returns it.
    std::shared_ptr<lib::AppState> register_state();

    // Runs one command through the real table and waits for its answer.
    shell::CommandReply invoke(std::string const& command, Json args = Json::object(), std::string window = "main");

private:
    TempDir m_dir;
    common::MapEnv m_env;
    RecordingShell m_shell;
    ManualClock m_clock;
    RecordingSleeper m_sleeper { &m_clock };
    ScriptedCommandRunner m_runner;
    settings::SettingsStoreRegistry m_stores;
    lib::AppConfig m_config;
    common::TaskRuntime m_runtime;
    std::unique_ptr<lib::AppHandle> m_app;
};

}
