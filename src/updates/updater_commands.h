#pragma once

// The update commands: `updater_check_channel` finds an update on a channel
// and remembers it in `AppState`; `updater_install_channel` downloads,
// verifies and installs the remembered one, reporting the download as
// `updater_download_event`s.

#include "backend/canned_answers.h"
#include "backend/http_transport.h"
#include "commands/command_table.h"
#include "lib/app_config.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::updater {

// What both commands need of the application; the tests give their own.
struct UpdaterContext {
    lib::UpdaterSettings settings;
    // The embedded configuration text, read for the feed folder.
    std::string embedded_config_text;
    std::string current_version;
    std::string platform_key;
    bool development_identity = false;
    // The file an installed update replaces.
    std::filesystem::path executable;
    std::shared_ptr<backend::HttpTransport> transport;
    // Sends one `updater_download_event` payload to every window.
    std::function<void(OrderedJson const&)> emit_download_event;
};

// The context of the running application: its compiled updater settings,
// its version, this machine's platform, its own executable, and the canned
// transport in mock-service mode.
UpdaterContext updater_context(lib::AppHandle const& app, lib::AppState const& state);

// `channel` is taken as the front end gave it; it is normalised here.
commands::CommandResult check_update_channel(lib::AppState& state, UpdaterContext const& context, std::string_view channel, bool allow_downgrades);
commands::CommandResult install_pending_update(lib::AppState& state, UpdaterContext const& context);

void register_updater_commands(commands::CommandTable& table);
// In mock-service mode a feed offers the running version, so a check finds
// nothing to install.
void register_updater_canned_answers(backend::CannedAnswers& answers);

}
