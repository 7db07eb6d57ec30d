#include "services/sync_service.h"

#include "common/text.h"
#include "history/history_paths.h"
#include "lib/app_handle.h"
#include "lib/settings_loaders.h"
#include "services/sync_requests.h"
#include "services/sync_store.h"

namespace murmaline::services {

using history::UtcTime;

namespace {

struct PullPlan {
    // MURMALINE_SYNC_USE_SINCE_DATE is exactly "1" (trimmed).
    bool since_mode = false;
    // The stored time of the last pull, in since mode; a pull with it is a
    // since pull, one without a full pull.
    std::optional<std::string> since_date;
};

struct PullOutcome {
    uint64_t count = 0;
    std::optional<UtcTime> newest_created_at;
};

PullPlan plan_pull(lib::AppHandle const& app)
{
    PullPlan plan;
    auto variable = app.env().get("MURMALINE_SYNC_USE_SINCE_DATE");
    plan.since_mode = variable && common::trim_view(*variable) == "1";
    if (plan.since_mode)
        plan.since_date = lib::load_sync_last_pull_at(app);
    return plan;
}

// Writes every usable item (nothing with the history kill switch on, where
// they are only counted) and, after a full pull, demotes the rest.
std::expected<PullOutcome, std::string> write_items(lib::AppHandle const& app, Json const& items, bool full_pull)
{
    auto context = history::history_context(app);
    UtcTime now = UtcTime::from(app.clock().wall_now());
    std::unique_ptr<SyncPullWriter> writer;
    if (!history::history_disabled_by_env(context)) {
        auto opened = SyncPullWriter::open(context);
        if (!opened)
            return std::unexpected(opened.error());
        writer = std::move(*opened);
    }
    PullOutcome outcome;
    for (auto const& element : items) {
        auto item = decode_pulled_item(element, now);
        if (!item)
            continue;
        if (item->created_at && (!outcome.newest_created_at || *item->created_at > *outcome.newest_created_at))
            outcome.newest_created_at = item->created_at;
        if (writer) {
            if (auto written = writer->write(*item); !written)
                return std::unexpected(written.error());
        }
        ++outcome.count;
    }
    if (!writer)
        return outcome;
    auto finished = full_pull ? writer->demote_unseen() : writer->finish();
    if (!finished)
        return std::unexpected(finished.error());
    return outcome;
}

// The time the next since pull starts from: now after a full-mode pull; in
// since mode the newest item's creation, else the stored value again.
std::optional<std::string> next_pull_at(lib::AppHandle const& app, PullPlan const& plan, PullOutcome const& outcome)
{
    if (!plan.since_mode)
        return history::format_rfc3339(UtcTime::from(app.clock().wall_now()));
    if (outcome.newest_created_at)
        return history::format_rfc3339(*outcome.newest_created_at);
    if (plan.since_date) {
        if (auto previous = parse_sync_timestamp(*plan.since_date))
            return history::format_rfc3339(*previous);
    }
    return std::nullopt;
}


}

std::expected<uint64_t, std::string> sync_pull(lib::AppHandle const& app, backend::BackendClient const& client)
{
    if (!lib::load_sync_settings(app).enabled)
        return 0;
    PullPlan plan = plan_pull(app);
    auto answer = get_sync_list(client, plan.since_date);
    if (!answer)
        return std::unexpected(answer.error().text());
    auto outcome = write_items(app, *answer, !plan.since_date);
    if (!outcome)
        return std::unexpected(outcome.error());
    if (auto next = next_pull_at(app, plan, *outcome)) {
        if (auto stored = store_sync_last_pull_at(app, *next); !stored)
            return std::unexpected(stored.error());
    }
    app.emit_all("history_updated", OrderedJson { { "source", "sync_pull" } });
    return outcome->count;
}

}
