#pragma once

// The self-test: when MURMALINE_SELF_TEST asks for it, one task waits a
// moment, runs one probe (a recording, a permission request or a context
// capture), writes a one-line result and ends the program with code 0.

#include "lib/app_handle.h"

#include <optional>
#include <string>

namespace murmaline::lib {

enum class SelfTestMode { Voice, Dual, Context, InputPermission, AccessibilityPermission };

// MURMALINE_SELF_TEST_MODE trimmed and lower-cased; anything else is voice.
SelfTestMode self_test_mode(common::Env const& env);
// MURMALINE_SELF_TEST_RECORD_MS; 800 when unset or not a number.
std::chrono::milliseconds self_test_wait(common::Env const& env);

// Runs the probe and answers the result line ("ok:...", "start_error:...").
std::string run_self_test_probe(AppHandle& app);

// Starts the task on the runtime; it writes the line to `output_path`
// (default "/tmp/murmaline-selftest.txt") and exits the program with 0.
void spawn_self_test(AppHandle& app, std::optional<std::string> output_path);

}
