#pragma once

// openbox on a test's X display, for tests that need a window manager:
// `_NET_ACTIVE_WINDOW`, focus for new windows, activation by client message.

#include "support/child_process.h"

#include <expected>
#include <string>

namespace murmaline::testing {

// Starts openbox with `home` as its home and waits until it manages the
// display. It is stopped when the returned process is dropped.
std::expected<ChildProcess, std::string> start_openbox(std::string const& display, std::string const& home);

}
