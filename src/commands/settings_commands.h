#pragma once

#include "commands/command_table.h"

#include <expected>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace murmaline::settings {
class SettingsStore;
}

namespace murmaline::lib {
struct AppState;
}

namespace murmaline::commands {

// The configuration and settings commands: the service configuration, the
// remembered profile ids, the trigger maps, the language and the settings
// records. All synchronous.
void register_settings_commands(CommandTable& table);

// The groups that `register_settings_commands` adds.
void register_backend_config_commands(CommandTable& table);
void register_trigger_map_commands(CommandTable& table);
void register_settings_record_commands(CommandTable& table);
void register_history_and_startup_commands(CommandTable& table);

// The registered shared state, or "state not found for type AppState" (only
// before setup registered it).
std::expected<std::shared_ptr<lib::AppState>, std::string> required_state(CommandContext const& context);

// Sets each key in order on this run's store, then saves once. The error is
// the store's text (open or save); keys set before a failed save stay set in
// the open store.
std::expected<void, std::string> write_settings(lib::AppHandle const& app, std::initializer_list<std::pair<std::string_view, Json>> entries);
std::expected<void, std::string> write_settings(settings::SettingsStore& store, std::initializer_list<std::pair<std::string_view, Json>> entries);

}
