#pragma once

// Opening the system's settings at the pane that grants a permission.

#include "common/command_runner.h"
#include "common/env.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace murmaline::platform {

enum class SettingsPane { Microphone, Accessibility, InputMonitoring };

// The tool and arguments that open the pane.
std::vector<std::string> settings_pane_command(SettingsPane pane);

// Shows a desktop notification; the error text when it could not be shown.
using NoticeShower = std::function<std::expected<void, std::string>(std::string const& title, std::string const& body)>;

struct SettingsOpener {
    // PATH is looked up here.
    common::Env const& env;
    std::chrono::milliseconds grace { 500 };
    // Where a notice stands in for a pane; without it, such a notice
    // cannot be shown.
    NoticeShower show_notice = {};
};

// Starts the settings tool for the pane without waiting for the user to
// close it. Fails with the system's text when the tool cannot be started
// (or is not installed); otherwise answers its status.
std::expected<common::CommandOutput, std::string> open_settings_pane(SettingsPane pane, SettingsOpener const& opener);

}
