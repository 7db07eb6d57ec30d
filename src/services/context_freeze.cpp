/*
 * Closes a context session in two steps: freezing polls the service until the session is ready and
 * sends the values, and cleanup later deletes it there. A failed freeze is returned to the caller,
 * a failed cleanup is not.
 */
#include "services/context_freeze.h"

#include "common/log.h"
#include "lib/app_handle.h"
#include "services/context_session_refresh.h"
#include "services/context_session_slot.h"

namespace murmaline::services {

using logging::Target;

std::expected<void, std::string> freeze_context_session(lib::AppHandle const& app, lib::AppState& state,
    ContextService& service, std::string const& workflow_id)
{
    // Forty tries have 39 waits of 125 ms between them, so at most 4.875 s of sleeping plus the
    // requests. A failed refresh ends the freeze at once, without another try.
    for (int attempt = 1; attempt <= context_freeze_attempts; ++attempt) {
        auto refreshed = refresh_context_session(app, state, service, workflow_id);
        if (!refreshed) {
            logging::warn(Target::Commands, "Context session refresh failed before freeze: {}", refreshed.error());
            return std::unexpected("context session refresh failed: " + refreshed.error());
        }
        if (refreshed->status == "ready")
            break;
        if (attempt < context_freeze_attempts)
            app.sleeper().sleep_for(context_freeze_poll_interval);
    }
    // Read after the loop, so that the values reflect the last refresh.
    auto values = context_values_to_freeze(state, workflow_id);
    if (auto put = put_context_session_values(service, workflow_id, values); !put)
        return std::unexpected(put.error());
    // Marked only after the PUT succeeded; a failed PUT leaves the session unmarked.
    mark_context_session_frozen(app, state, workflow_id);
    return {};
}

void cleanup_context_session(ContextService& service, std::string const& workflow_id)
{
    if (auto deleted = delete_context_session(service, workflow_id); !deleted)
        logging::warn(Target::Commands, "Context session cleanup failed for workflow_id={}: {}", workflow_id, deleted.error());
}

}
