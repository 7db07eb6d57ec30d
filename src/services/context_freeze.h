#pragma once

// The end of a recording's context session: the freeze before the upload
// (wait for the service to have the session ready, then hand it the included
// values) and the cleanup at the service after the dictation finished.

#include "services/context_service.h"

#include <chrono>
#include <expected>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

// The service may still be preparing the session when the recording stops:
// it is asked again this often, this far apart, before the freeze goes on
// with whatever the session holds.
inline constexpr int context_freeze_attempts = 40;
inline constexpr std::chrono::milliseconds context_freeze_poll_interval { 125 };

// Refreshes until the session is "ready" (at most 40 tries, waiting with the
// app's sleeper), PUTs the included values and marks the session frozen.
// Error: "context session refresh failed: {}" or the PUT's service error.
std::expected<void, std::string> freeze_context_session(lib::AppHandle const& app, lib::AppState& state,
    ContextService& service, std::string const& workflow_id);

// DELETEs the workflow's session at the service; a failure is only logged.
void cleanup_context_session(ContextService& service, std::string const& workflow_id);

}
