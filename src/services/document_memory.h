#pragma once

// The document-memory task: asks the service whether it already holds the
// focused document; when it does not ("missing" or "unsupported"), reads the
// whole document text and hands it over. The document-scan cache keeps a
// window from being scanned twice at once, or again soon after a failure.

#include "common/json.h"
#include "services/context_service.h"

#include <memory>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

struct DocumentMemoryRequest {
    std::string workflow_id;
    // The text-context snapshot the prefetch sent.
    Json raw_context;
    std::string window_key;
};

void spawn_document_memory(lib::AppHandle const& app, std::shared_ptr<lib::AppState> state,
    std::shared_ptr<ContextService> service, DocumentMemoryRequest request);

void run_document_memory(lib::AppHandle const& app, lib::AppState& state, ContextService& service, DocumentMemoryRequest const& request);

}
