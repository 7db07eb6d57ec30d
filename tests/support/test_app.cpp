/*
 * Builds an application handle on test doubles and a temporary profile, then runs commands through
 * the real dispatch table. The constructor lays out the folders and wires the services; tests that
 * need application state call register_state before invoking commands that use it. Work may run on
 * the task runtime, so invoke blocks for its reply and the destructor waits for the runtime to
 * become idle.
 */
#include "support/test_app.h"

#include "commands/command_table.h"

#include <future>

namespace murmaline::testing {

TestApp::TestApp(common::Sleeper* sleeper)
    : m_config(lib::build_app_config())
{
    auto root = m_dir.path();
    std::filesystem::create_directories(root / "home");
    m_env.set("HOME", (root / "home").string());

    lib::RuntimeStoragePaths paths;
    paths.using_custom_paths = true;
    paths.profile_root = root.string();
    paths.config_dir = (root / "config").string();
    paths.data_dir = (root / "data").string();
    paths.log_dir = (root / "logs").string();
    paths.store_path = (root / "config" / "murmaline-store.json").string();
    paths.history_db_path = (root / "data" / "history.db").string();
    paths.recordings_dir = (root / "data" / "audio_records").string();
    paths.api_key_target = "MurmalineDesktopApiKey::test";
    for (auto const* dir : { &paths.config_dir, &paths.data_dir, &paths.log_dir, &paths.recordings_dir })
        std::filesystem::create_directories(**dir);

    // m_app is declared last and so destroyed first, which lets the member services passed here
    // outlast it. When a sleeper is given, m_sleeper is not handed to the app at all.
    m_app = std::make_unique<lib::AppHandle>(lib::AppServices {
        m_shell,
        m_runtime,
        m_env,
        m_clock,
        sleeper ? *sleeper : m_sleeper,
        m_runner,
        m_stores,
        m_config,
        paths,
        lib::RuntimeProfileConfig {},
        { "murmaline" },
        "/usr/bin/murmaline",
    });
}

TestApp::~TestApp()
{
    // Runs while all members still exist, so tasks that are still finishing do not meet destroyed
    // services.
    m_runtime.wait_idle();
}

settings::SettingsStore& TestApp::store()
{
    auto store = m_app->open_settings_store();
    // Failure becomes an exception carrying the store's error text, so tests can use the reference
    // without checking.
    if (!store)
        throw std::runtime_error(store.error());
    return **store;
}

std::shared_ptr<lib::AppState> TestApp::register_state()
{
    auto state = std::make_shared<lib::AppState>();
    state->session_id = "00000000-0000-4000-8000-000000000000";
    state->app_version = m_config.version;
    // An in-memory clipboard and an injector that does nothing keep tests away from the real
    // desktop.
    state->clipboard = std::make_shared<platform::MemoryClipboard>();
    state->injector = std::make_shared<text_injection::NoopTextInjector>();
    m_app->register_app_state(state);
    return m_app->app_state();
}

shell::CommandReply TestApp::invoke(std::string const& command, Json args, std::string window)
{
    // Shared because a promise cannot be copied while the callback may be, and because it must
    // live as long as the callback. The command may reply once only: a second set_value throws.
    auto promise = std::make_shared<std::promise<shell::CommandReply>>();
    auto answer = promise->get_future();
    shell::CommandCall call { command, std::move(args), std::move(window) };
    bool handled = commands::command_table().dispatch(*m_app, std::move(call), [promise](shell::CommandReply reply) { promise->set_value(std::move(reply)); });
    // Without a handler no reply would come, so this returns before get(), which has no time limit
    // and would block for ever.
    if (!handled)
        return { false, OrderedJson("Command " + command + " not found") };
    return answer.get();
}

}
