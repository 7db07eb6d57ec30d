/*
 * Runs the background work at the start of a recording as one sequence: capture the focused text,
 * post it as the "complete" request, merge the returned session, then hand the same capture to the
 * document-memory task if its window yields a key. The later steps do not depend on the post: when
 * it fails, the document-memory task is still started.
 */
#include "services/context_prefetch.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "context_capture/context_capture.h"
#include "services/blocking_capture.h"
#include "services/context_log_summary.h"
#include "services/context_service_client.h"
#include "services/context_session_slot.h"
#include "services/document_memory.h"

namespace murmaline::services {

using logging::Target;

namespace {

// Waits for the capture on the blocking pool. If that one fails, the reason is logged and a second
// capture is made with "unknown" in place of the app version, so the caller gets a snapshot to
// send in either case.
Json capture_text_context(lib::AppHandle const& app, lib::AppState& state, ContextPrefetchRequest const& request)
{
    auto capture = state.context_capture;
    auto snapshot = run_blocking_capture(app.runtime(), [capture, mode = request.recording_mode, version = state.app_version] {
        return capture->capture_focused_text_context(mode, version);
    });
    if (snapshot)
        return std::move(*snapshot);
    logging::warn(Target::Commands, "Context snapshot capture failed for workflow_id={}: {}", request.workflow_id, snapshot.error());
    return capture->capture_focused_text_context(request.recording_mode, "unknown");
}

// Returns nothing because the caller goes on either way; an answer without a "session" member
// leaves the context session as it was.
void send_complete(lib::AppHandle const& app, lib::AppState& state, ContextService& service, ContextPrefetchRequest const& request, Json const& raw_context)
{
    Json body {
        { "profile_id", common::json_or_null(request.profile_id) },
        { "raw_context", raw_context },
        { "recording_mode", request.recording_mode },
    };
    auto answer = service.request(ContextMethod::Post, context_complete_path, request.workflow_id, body);
    if (!answer) {
        logging::warn(Target::Commands, "Context prefetch complete failed for workflow_id={}: {}", request.workflow_id, answer.error());
        return;
    }
    // A refused merge (another workflow's session by now) is dropped.
    if (auto const* session = common::json_member(*answer, "session"))
        parse_context_session(app, state, *session);
}

}

std::optional<std::string> document_window_key(Json const& foreground_window)
{
    if (!foreground_window.is_object())
        return std::nullopt;
    std::string process = common::ascii_lower(common::trim(common::json_member_string(foreground_window, "processName").value_or("")));
    // Kept in a named string because the view below points into it.
    std::string raw_title = common::json_member_string(foreground_window, "title").value_or("");
    std::string_view title = common::trim_view(raw_title);
    // Editors mark unsaved documents with a leading "*".
    while (!title.empty() && title.front() == '*')
        title.remove_prefix(1);
    // Trimmed a second time because removing the "*" can expose a space: process " WINWORD.EXE "
    // with title " * Report.docx " gives "winword.exe|Report.docx".
    std::string trimmed_title = common::trim(title);
    // One part is enough for a key: a window without a title still gives "notepad.exe|".
    if (process.empty() && trimmed_title.empty())
        return std::nullopt;
    return process + "|" + trimmed_title;
}

void spawn_context_prefetch(lib::AppHandle const& app, ContextPrefetchRequest request)
{
    // The request is moved into the task, while the app is held by reference only. The state is
    // looked up when the task runs, and without one the task ends quietly.
    app.runtime().spawn([&app, request = std::move(request)] {
        auto state = app.try_app_state();
        if (!state)
            return;
        run_context_prefetch(app, state, context_service_for(*state), request);
    });
}

void run_context_prefetch(lib::AppHandle const& app, std::shared_ptr<lib::AppState> state,
    std::shared_ptr<ContextService> service, ContextPrefetchRequest const& request)
{
    Json raw_context = capture_text_context(app, *state, request);
    // The level is tested first because the summary would otherwise be built even when the line is
    // not logged.
    if (logging::logger(Target::Commands).should_log(spdlog::level::info))
        logging::info(Target::Commands, "{}", context_snapshot_summary(request.workflow_id, raw_context));
    send_complete(app, *state, *service, request, raw_context);

    auto const* window = common::json_member(raw_context, "foregroundWindow");
    // The key is worked out while the window pointer still refers into the snapshot, which is
    // moved away in the last call.
    auto window_key = window ? document_window_key(*window) : std::nullopt;
    if (!window_key)
        return;
    spawn_document_memory(app, std::move(state), std::move(service), { request.workflow_id, std::move(raw_context), std::move(*window_key) });
}

}
