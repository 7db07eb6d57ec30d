#pragma once

// The file manager's D-Bus interface (org.freedesktop.FileManager1), which
// opens a window with the given items selected.

#include "common/env.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::platform::linux_desktop {

// The session bus address from DBUS_SESSION_BUS_ADDRESS, else the socket
// "$XDG_RUNTIME_DIR/bus" when it exists; nothing without either.
std::optional<std::string> session_bus_address(common::Env const& env);

// Calls ShowItems([file URI of `path`], "") on the bus at `bus_address`.
// The error is the bus's text (no file manager, time-out, ...).
std::expected<void, std::string> show_items_in_file_manager(std::string const& bus_address, std::string const& path, std::chrono::milliseconds timeout);

}
