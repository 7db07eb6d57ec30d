#pragma once

// Starting a desktop tool that may keep running (a settings window, a file
// manager) without waiting for it: it runs in its own session with its
// standard streams on /dev/null, so nothing of ours is held open by it. The
// launch waits a short grace period, long enough for a tool that hands the
// request to a running instance, or fails at once, to report its status.

#include "common/command_runner.h"
#include "common/env.h"

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace murmaline::platform {

struct LaunchRequest {
    // argv[0] is looked up on the PATH of `env` unless it holds a slash.
    std::vector<std::string> argv;
    std::chrono::milliseconds grace { 500 };
};

// The error is the system's text when the tool cannot be started. A tool
// that ended within the grace period answers its status; one still running
// counts as a success (exit code 0).
std::expected<common::CommandOutput, std::string> launch_detached(LaunchRequest const& request, common::Env const& env);

}
