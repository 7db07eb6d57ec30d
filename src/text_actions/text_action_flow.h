#pragma once

// The text action: the text the user has selected in the window in front is
// sent to the service with the text-action profile, and the service's
// rewrite is pasted over it.
//
// A run takes no recording-operation lock (it may run during a dictation)
// and keeps no state of its own: it reads the profile id and the switches
// anew each time. Events: nothing, or one "error" state, before anything is
// sent; then "started", and for a run that gets an answer
// `text_action_result` followed by "completed". A failed service call after
// "started" emits nothing more; the answer carries the error.
//
// Runs on a task runtime thread; blocks it for the activation pause and the
// paste, and for the service request (up to 300 s).

#include "common/json.h"

#include <expected>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::text_actions {

// `mock_text` is used only in mock-hardware mode. Answers the result object
// (see TextActionResult) or the error text.
std::expected<OrderedJson, std::string> run_text_action(lib::AppHandle const& app, lib::AppState& state, std::optional<std::string> const& mock_text);

}
