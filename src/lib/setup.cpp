/*
 * Brings the application up in one ordered pass: it logs the start, creates the folders, opens and
 * seeds the settings store, places the windows, then fills one AppState and registers it. setup
 * drives the other functions and hands the same open store to the steps that read settings
 * directly. The SpeechMike listener starts before the state is registered, the double-tap triggers
 * after it. A store that cannot be opened ends setup with an error and a listener that cannot
 * start aborts the process, while a folder or tray failure is only logged.
 */
#include "lib/setup.h"

#include "common/ids.h"
#include "common/log.h"
#include "common/private_file.h"
#include "common/text.h"
#include "backend/backend_client_config.h"
#include "lib/app_state.h"
#include "lib/backend_config.h"
#include "lib/main_thread_work.h"
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "lib/settings_seed.h"
#include "lib/self_test.h"
#include "lib/tray.h"
#include "history/history_commands.h"
#include "context_capture/accessibility_context_capture.h"
#include "recording_operations/recording_trigger_actions.h"
#include "triggers/action_forwarder.h"
#include "triggers/trigger_setup.h"

#include <limits>

namespace murmaline::lib {

using logging::Target;

MockSwitches read_mock_switches(common::Env const& env)
{
    return { env.switch_on("MURMALINE_MOCK_HARDWARE"), env.switch_on("MURMALINE_MOCK_BACKEND") };
}

namespace {

// The portal's restore token, kept in the settings store.
platform::PortalTokenStore portal_token_store(AppHandle const& app)
{
    // Both callbacks hold a reference to app, so app must outlive whatever keeps them. They open
    // the store on each call instead of holding on to it.
    return {
        .load = [&app]() -> std::optional<std::string> {
            auto store = app.open_settings_store();
            if (!store)
                return std::nullopt;
            auto value = (*store)->get(settings::keys::remote_desktop_restore_token);
            // A value that is not text counts as no token, which also keeps the typed read below
            // from failing.
            if (!value || !value->is_string())
                return std::nullopt;
            return value->get<std::string>();
        },
        .save = [&app](std::string const& token) {
            auto store = app.open_settings_store();
            if (!store)
                return;
            (*store)->set(settings::keys::remote_desktop_restore_token, token);
            // The token is saved at once. The callback has no way to report an error, so a failed
            // save ends in the log.
            if (auto saved = (*store)->save(); !saved)
                logging::warn(Target::App, "Could not keep the paste approval: {}", saved.error());
        },
    };
}


void log_start(AppHandle const& app, MockSwitches const& switches)
{
    auto level = logging::level_from_text(app.env().get("MURMALINE_LOG_LEVEL"));
    logging::info(Target::App, "Murmaline v2 starting (mock_hardware={}, mock_backend={}, log_level={}, custom_paths={})",
        switches.mock_hardware, switches.mock_backend, logging::level_name(level), app.storage_paths().using_custom_paths);
    logging::info(Target::App, "Runtime storage paths: {}", debug_text(app.storage_paths()));
    auto const& profile = app.profile();
    // The reason is optional and is dereferenced below, so a development profile without one logs
    // nothing here.
    if (profile.dev_mode && profile.dev_reason) {
        logging::info(Target::App, "Development identity active (reason={}, identifier={}, global_shortcuts={})",
            dev_identity_reason_name(*profile.dev_reason), app.config().identifier, profile.global_shortcuts);
    }
}

}

void create_storage_directories(RuntimeStoragePaths const& paths)
{
    // The table points at the optionals inside paths instead of copying them: in the loop, *path
    // is the optional and **path its text.
    std::pair<char const*, std::optional<std::string> const*> const folders[] = {
        { "config", &paths.config_dir },
        { "data", &paths.data_dir },
        { "logs", &paths.log_dir },
        { "recordings", &paths.recordings_dir },
    };
    for (auto const& [name, path] : folders) {
        if (!*path)
            continue;
        // A folder that cannot be created does not stop the loop; the remaining ones are still
        // tried.
        if (auto created = common::create_private_dirs(**path); !created)
            logging::warn(Target::App, "Failed to create {} directory {}: {}", name, **path, created.error());
    }
}

void restore_badge_position(AppHandle& app, settings::SettingsStore const& store)
{
    auto x = store_i64(store, "badge_position_x");
    auto y = store_i64(store, "badge_position_y");
    // Stored numbers have 64 bits but a window position takes int. An x of 3000000000 is above
    // 2147483647, so it is refused here instead of being changed by the cast. One missing or unfit
    // coordinate drops the whole position.
    auto fits = [](int64_t value) { return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max(); };
    if (!x || !y || !fits(*x) || !fits(*y))
        return;
    if (app.shell().has_window("badge"))
        app.shell().move_window("badge", { static_cast<int>(*x), static_cast<int>(*y) });
}

void apply_start_hidden(AppHandle& app, settings::SettingsStore const& store)
{
    bool autostart = false;
    // Argument 0 is the program itself, so the search starts at 1.
    for (size_t i = 1; i < app.args().size(); ++i)
        if (app.args()[i] == "--autostart")
            autostart = true;
    // Comparing the optional with true makes a missing or non-boolean setting count as false, so
    // the window is not hidden because of it.
    if ((store_bool(store, "start_minimized_to_tray") == true || autostart) && app.shell().has_window("main"))
        app.shell().hide_window("main");
}

namespace {

// Steps 10 to 15: the SpeechMike state and listener, the modifier listener.
std::optional<triggers::ActionForwarder> start_triggers(AppHandle& app, AppState& state, settings::SettingsStore const& store,
    std::shared_ptr<triggers::TriggerActions> const& actions)
{
    // Comes first because the later steps work on *state.speechmike. The profile map, the
    // forwarder and the connection callback are installed before the listener starts, so they are
    // in place when its first event arrives.
    state.speechmike = triggers::build_speechmike_state(app, state.mock_hardware);
    if (app.profile().global_shortcuts)
        triggers::start_global_shortcuts(app);
    triggers::install_speechmike_profile_map(*state.speechmike, load_profile_map(store, "speechmike_profile_map"));
    auto forwarder = triggers::install_speechmike_action_forwarder(app, *state.speechmike, actions);
    triggers::install_speechmike_connection_callback(app, *state.speechmike);
    auto listener = triggers::start_speechmike_listener(app, state.speechmike, state.mock_hardware);
    // This failure does not travel back through setup as an error: the process ends here, right
    // after the log line.
    if (!listener) {
        logging::error(Target::App, "speechmike thread: {}", listener.error());
        std::abort();
    }
    state.speechmike_listener = *listener;
    return forwarder;
}

}

std::expected<void, std::string> setup(AppHandle& app)
{
    MockSwitches switches = read_mock_switches(app.env());
    log_start(app, switches);
    // Runs before the history database and the settings store are opened, since by default their
    // files lie in these folders.
    create_storage_directories(app.storage_paths());
    history::initialize_history_database(app);

    auto store = app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    // Seeded keys are saved once; a failed save is not fatal.
    if (seed_settings_store(**store, app.env()))
        (void)(*store)->save();

    // Both steps read the store after seeding, so they see the seeded values as well as the stored
    // ones.
    restore_badge_position(app, **store);
    apply_start_hidden(app, **store);

    auto state = std::make_shared<AppState>();
    state->mock_hardware = switches.mock_hardware;
    state->mock_backend = switches.mock_backend;
    auto actions = std::make_shared<recording_operations::RecordingTriggerActions>();
    auto forwarder = start_triggers(app, *state, **store, actions);

    state->clipboard = platform::choose_clipboard_backend(app.env());
    state->desktop = platform::choose_desktop_automation(app.env(), portal_token_store(app));
    // The callback sends the capture's work to the main thread through the shell. It holds the
    // shell by reference, so the shell must outlive the capture object.
    state->context_capture = context_capture::choose_context_capture(app.env(), common::system_clock(),
        [&shell = app.shell()](std::function<void()> const& work) { run_on_main_thread(shell, work); });
    if (switches.mock_hardware)
        state->injector = std::make_shared<text_injection::MockTextInjector>();
    else
        state->injector = std::make_shared<text_injection::NoopTextInjector>();
    state->hotkeys.set(load_hotkeys_map(**store));
    state->session_id = common::uuid_v4();
    state->app_version = app.config().version;
    // With the mock switch on, the client answers from canned answers and
    // nothing leaves the process.
    backend::replace_backend_client(*state, backend::backend_client_for_config(*state, load_backend_config(app)));
    // Registered after the clipboard, desktop, injector, hotkeys and client are set, so code that
    // gets the state from app finds them filled. Steps that need the registered state belong below
    // this line.
    app.register_app_state(state);

    if (auto tray = build_tray(app, app.profile()); !tray)
        logging::warn(Target::App, "Tray icon init failed: {}", tray.error());

    // start_triggers may return no forwarder; the double-tap triggers are then left out and their
    // stored map is not read here.
    if (forwarder)
        triggers::install_double_tap_triggers(*forwarder, load_profile_map(**store, "double_tap_profile_map"));

    // Started last, when the state is registered and the tray and triggers have been dealt with.
    if (app.env().switch_on("MURMALINE_SELF_TEST"))
        spawn_self_test(app, app.env().get("MURMALINE_SELF_TEST_OUT"));
    return {};
}

}
