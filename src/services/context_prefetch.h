#pragma once

// The context prefetch: when a recording starts, a background task captures
// the text around the caret, sends it to the service, merges the service's
// session answer into the context session and, when the front window can be
// named, starts the document-memory task (see document_memory.h). Failures
// are only logged; the recording never waits for these tasks, and they are
// not cancelled when it stops (a late answer is merged only while the
// session still belongs to the workflow).

#include "common/json.h"
#include "services/context_service.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

struct ContextPrefetchRequest {
    std::string workflow_id;
    // "voice" or "dual".
    std::string recording_mode;
    std::optional<uint64_t> profile_id;
};

// Spawns the prefetch on the task runtime and returns at once. The app
// handle must outlive the task (it lives for the process).
void spawn_context_prefetch(lib::AppHandle const& app, ContextPrefetchRequest request);

// The prefetch task's body.
void run_context_prefetch(lib::AppHandle const& app, std::shared_ptr<lib::AppState> state,
    std::shared_ptr<ContextService> service, ContextPrefetchRequest const& request);

// "process|title" for the snapshot's `foregroundWindow`: the process name
// trimmed and lower-cased, the title trimmed without leading "*". Nothing
// when it is not an object or both parts are empty.
std::optional<std::string> document_window_key(Json const& foreground_window);

}
