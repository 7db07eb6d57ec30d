#include "services/document_memory.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "context_capture/context_capture.h"
#include "services/blocking_capture.h"
#include "services/context_log_summary.h"
#include "services/document_scan_cache.h"

namespace murmaline::services {

using logging::Target;

namespace {

void mark_failed(lib::AppHandle const& app, lib::AppState& state, std::string const& window_key)
{
    state.document_scan_cache->mark_failed(window_key, app.clock().wall_ms());
}

bool has_document_text(Json const& scan)
{
    // A missing `available` member compares unequal to true, so it counts as no text, just as
    // white space alone does below.
    if (common::json_member_bool(scan, "available") != true)
        return false;
    auto text = common::json_member_string(scan, "text");
    return text && !common::trim_view(*text).empty();
}

// Scans the claimed window and hands the text to the service.
void scan_and_refresh(lib::AppHandle const& app, lib::AppState& state, ContextService& service, DocumentMemoryRequest const& request)
{
    auto capture = state.context_capture;
    // The lambda holds its own copy of `capture`, so it does not depend on this function's locals.
    auto scan = run_blocking_capture(app.runtime(), [capture] { return capture->capture_focused_document_text(); });
    if (!scan) {
        logging::warn(Target::Commands, "Document scan capture failed for workflow_id={}: {}", request.workflow_id, scan.error());
        mark_failed(app, state, request.window_key);
        return;
    }
    // The level is checked first so that the summary is not built when it would not be logged.
    if (logging::logger(Target::Commands).should_log(spdlog::level::info))
        logging::info(Target::Commands, "{}", document_scan_summary(request.workflow_id, *scan));
    if (!has_document_text(*scan)) {
        // The claim left a pending entry, so returning early without this would block the window
        // until that entry expired.
        mark_failed(app, state, request.window_key);
        return;
    }
    Json body { { "document_scan", *scan }, { "raw_context", request.raw_context } };
    auto refreshed = service.request(ContextMethod::Post, document_memory_refresh_path, request.workflow_id, body);
    if (!refreshed) {
        logging::warn(Target::Commands, "Document memory refresh failed for workflow_id={}: {}", request.workflow_id, refreshed.error());
        mark_failed(app, state, request.window_key);
        return;
    }
    auto status = common::json_member_string(*refreshed, "status");
    // An absent status is unequal to "ready" too, so the window is marked failed and not scanned
    // again until that entry expires.
    if (status == "ready")
        state.document_scan_cache->remove(request.window_key);
    else
        mark_failed(app, state, request.window_key);
    logging::info(Target::Commands, "Document memory refresh completed | workflow_id={} | status={} | cache_hit={}",
        request.workflow_id, status.value_or("-"), common::json_member_bool(*refreshed, "cache_hit").value_or(false));
}

}

void spawn_document_memory(lib::AppHandle const& app, std::shared_ptr<lib::AppState> state,
    std::shared_ptr<ContextService> service, DocumentMemoryRequest request)
{
    // `app` is captured by reference and must outlive the task; the state and the service are kept
    // alive by the shared pointers moved into it.
    app.runtime().spawn([&app, state = std::move(state), service = std::move(service), request = std::move(request)] {
        run_document_memory(app, *state, *service, request);
    });
}

void run_document_memory(lib::AppHandle const& app, lib::AppState& state, ContextService& service, DocumentMemoryRequest const& request)
{
    Json body { { "raw_context", request.raw_context } };
    auto looked_up = service.request(ContextMethod::Post, document_memory_lookup_path, request.workflow_id, body);
    if (!looked_up) {
        logging::warn(Target::Commands, "Document memory lookup failed for workflow_id={}: {}", request.workflow_id, looked_up.error());
        return;
    }
    std::string status = common::json_member_string(*looked_up, "status").value_or("-");
    logging::info(Target::Commands, "Document memory lookup completed | workflow_id={} | status={} | window_key={}",
        request.workflow_id, status, request.window_key);
    if (status == "ready") {
        state.document_scan_cache->remove(request.window_key);
        return;
    }
    // Any other status, including the "-" used when the answer has none, ends here without
    // touching the cache.
    if (status != "missing" && status != "unsupported")
        return;
    // Claiming comes last, since a successful claim leaves a pending entry that only the scan's
    // outcome clears early.
    if (state.document_scan_cache->claim(request.window_key, app.clock().wall_ms()) != DocumentScanCache::Claim::Claimed)
        return;
    scan_and_refresh(app, state, service, request);
}

}
