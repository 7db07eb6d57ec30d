/*
 * Carries the history's changes to the cloud service and records the results locally. Each
 * operation sends its request first and touches the history or the settings store only once the
 * answer is known; those that change something then emit history_updated, so listeners reload
 * after the local writes. sync_push absorbs failures into the row's status, while the other
 * operations return them as text. The stored pull time is shared with sync_pull, which writes it
 * through the same helper.
 */
#include "services/sync_service.h"

#include "common/log.h"
#include "history/history_records.h"
#include "lib/app_handle.h"
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "services/sync_requests.h"
#include "services/sync_store.h"

namespace murmaline::services {

using history::UtcTime;

namespace {

void emit_history_updated(lib::AppHandle const& app, Json const& payload)
{
    app.emit_all("history_updated", common::to_ordered(payload));
}

UtcTime now_of(lib::AppHandle const& app)
{
    return UtcTime::from(app.clock().wall_now());
}

// Requires item.row_id to be set, as it is dereferenced unchecked; sync_push tests it first. The
// values are positional, so swapping the two neighbouring texts, expiry and device, could go
// unnoticed by the compiler. An answer of {} still marks the row "cloud".
history::SyncStatusUpdate pushed_status(SyncPushItem const& item, Json const& answer)
{
    return {
        *item.row_id,
        std::string(history::sync_status_cloud),
        item.sync_id,
        common::json_member_string(answer, "expires_at"),
        common::json_member_string(answer, "source_device_id"),
        common::json_member_bool(answer, "has_audio_stored"),
    };
}

}

std::expected<void, std::string> store_sync_last_pull_at(lib::AppHandle const& app, std::string const& value)
{
    auto store = app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    (*store)->set(std::string(settings::keys::sync_last_pull_at), value);
    // A failed save is returned, so callers stop before emitting their event.
    return (*store)->save();
}

Json sync_push_body(SyncPushItem const& item)
{
    return Json {
        { "content", item.content },
        { "has_audio_stored", false },
        { "id", item.sync_id },
        { "metadata", item.metadata },
        { "retention_days", item.retention_days },
    };
}

void sync_push(lib::AppHandle const& app, backend::BackendClient const& client, SyncPushItem const& item)
{
    // The push goes out even without a local row; only the status updates below depend on row_id.
    auto answer = post_sync_push(client, sync_push_body(item));
    auto context = history::history_context(app);
    if (answer) {
        // A failed local update is dropped: the dictation itself is safe.
        if (item.row_id)
            (void)history::history_update_sync_status(context, pushed_status(item, *answer));
    } else {
        // The sync id is recorded with the error too; the three empty values are those only the
        // service could have supplied.
        if (item.row_id)
            (void)history::history_update_sync_status(context, { *item.row_id, std::string(history::sync_status_error), item.sync_id, {}, {}, {} });
        logging::warn(logging::Target::Commands, "Sync push failed: {}", answer.error().text());
    }
    // Reached on success and failure alike, since the row's status may have changed either way.
    emit_history_updated(app, Json { { "source", "sync_push" } });
}

std::expected<OrderedJson, std::string> sync_list_devices(backend::BackendClient const& client)
{
    auto answer = get_sync_devices(client);
    if (!answer)
        return std::unexpected(answer.error().text());
    OrderedJson devices = OrderedJson::array();
    for (auto const& element : *answer) {
        OrderedJson device = OrderedJson::object();
        // The order of this list is the order of the members in the answer, and members not listed
        // are dropped. An element {"device_id": "a1"} gives device_id "a1" and five nulls.
        for (auto key : { "device_id", "device_label", "platform", "first_seen_at", "last_seen_at", "status" }) {
            auto text = common::json_member_string(element, key);
            device[key] = common::json_or_null<OrderedJson>(text);
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

std::expected<void, std::string> sync_delete_cloud_item(lib::AppHandle const& app, backend::BackendClient const& client, std::string const& item_id)
{
    // A failed request returns here, before the event.
    if (auto deleted = delete_sync_item(client, item_id); !deleted)
        return deleted;
    emit_history_updated(app, Json { { "source", "sync_delete_cloud_item" } });
    return {};
}

std::expected<uint64_t, std::string> sync_purge_all(lib::AppHandle const& app, backend::BackendClient const& client)
{
    auto answer = delete_all_sync_items(client);
    if (!answer)
        return std::unexpected(answer.error().text());
    // A missing count becomes 0 and does not stop the steps below; 0 therefore does not mean that
    // no local row was demoted.
    uint64_t deleted = common::json_member_u64(*answer, "deleted").value_or(0);
    // Runs only after the service has confirmed the deletion, so a failed request leaves the rows
    // "cloud". If this step fails, the service's items are already gone, the pull time stays as it
    // was and no event is sent.
    if (auto demoted = demote_cloud_rows_to_local(history::history_context(app), {}); !demoted)
        return std::unexpected(demoted.error());
    // Moves the start of the next since pull to the time of the purge; a full pull does not read
    // this value.
    if (auto stored = store_sync_last_pull_at(app, history::format_rfc3339(now_of(app))); !stored)
        return std::unexpected(stored.error());
    emit_history_updated(app, Json { { "deleted", deleted }, { "source", "sync_purge_all" } });
    return deleted;
}

}
