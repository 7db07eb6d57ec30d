#pragma once

// How this computer names itself to the service: its label and its platform.

#include "common/env.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murmaline::lib {

// Where the computer's names are read; tests point them elsewhere.
struct HostNameSources {
    // PRETTY_HOSTNAME, the name the user gave the computer.
    std::filesystem::path machine_info = "/etc/machine-info";
    // The static host name.
    std::filesystem::path hostname_file = "/etc/hostname";
};

// The first non-blank, trimmed name of: MURMALINE_DEVICE_LABEL, COMPUTERNAME,
// HOSTNAME, the pretty host name, the static host name, the kernel's node
// name. Nothing when all are blank.
std::optional<std::string> resolve_device_label(common::Env const& env, HostNameSources const& sources = {});

// The platform name the service knows: "desktop-windows", "desktop-macos" or
// "desktop-linux" for their usual spellings, any other "desktop-..." value as
// trimmed, and "desktop-linux" for anything else or nothing.
std::string normalize_device_platform(std::optional<std::string> const& value);

}
