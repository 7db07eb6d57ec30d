#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <string>

namespace murmaline::lib {

struct MockSwitches {
    bool mock_hardware = false;
    bool mock_backend = false;
};

MockSwitches read_mock_switches(common::Env const& env);

// The routine the shell runs once on the main thread before any other event:
// folders, history, store, windows, devices and listeners, the service
// client, the shared state and the tray. Fails only when the settings store
// cannot be opened.
std::expected<void, std::string> setup(AppHandle& app);

// The steps of setup that stand alone (tests call them directly).
void create_storage_directories(RuntimeStoragePaths const& paths);
void restore_badge_position(AppHandle& app, settings::SettingsStore const& store);
void apply_start_hidden(AppHandle& app, settings::SettingsStore const& store);

}
