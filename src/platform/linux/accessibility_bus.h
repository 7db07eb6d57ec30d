#pragma once

// Finding the desktop's accessibility bus without starting anything: the
// address from AT_SPI_BUS_ADDRESS, else the one the session bus's org.a11y.Bus
// service hands out.

#include "common/env.h"

#include <chrono>
#include <expected>
#include <string>

namespace murmaline::platform::linux_desktop {

// The address of the accessibility bus once a connection to it has been
// made and closed again; the error is a text for logs.
std::expected<std::string, std::string> reach_accessibility_bus(common::Env const& env, std::chrono::milliseconds timeout);

}
