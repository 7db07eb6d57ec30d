#pragma once

// Cloud sync of the history: the push after each new row, and the pull,
// device list and deletions the front end asks for. The service client is
// a clone taken by the caller; no lock is held while a request runs.

#include "backend/backend_client.h"
#include "common/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::services {

struct SyncPushItem {
    // The local row, when one was stored.
    std::optional<int64_t> row_id;
    std::string sync_id;
    // `sync_item_texts` and `sync_item_metadata` of the transcription.
    Json content = Json::object();
    Json metadata = Json::object();
    uint32_t retention_days = 7;
};

// {"content", "has_audio_stored": false, "id", "metadata", "retention_days"}.
Json sync_push_body(SyncPushItem const& item);

// Pushes one new row. Never fails its caller: the outcome is the row's sync
// status ("cloud" with what the service answered, or "error") and, on
// failure, the warning "Sync push failed: {}". Always emits
// `history_updated` {"source": "sync_push"}.
void sync_push(lib::AppHandle const& app, backend::BackendClient const& client, SyncPushItem const& item);

// Writes the service's items into the history and answers how many were
// received (0 at once, sending nothing, when sync is off). A full pull then
// demotes the "cloud" rows the service no longer has; `sync_last_pull_at` is
// stored and `history_updated` {"source": "sync_pull"} emitted.
std::expected<uint64_t, std::string> sync_pull(lib::AppHandle const& app, backend::BackendClient const& client);

// The devices of the account, each {device_id, device_label, platform,
// first_seen_at, last_seen_at, status} with texts or null.
std::expected<OrderedJson, std::string> sync_list_devices(backend::BackendClient const& client);

// Deletes one item at the service; the local row is left as it is.
std::expected<void, std::string> sync_delete_cloud_item(lib::AppHandle const& app, backend::BackendClient const& client, std::string const& item_id);

// Writes `sync_last_pull_at` and saves the store.
std::expected<void, std::string> store_sync_last_pull_at(lib::AppHandle const& app, std::string const& value);

// Deletes everything the service holds, demotes every "cloud" row and
// answers the number the service reports as deleted.
std::expected<uint64_t, std::string> sync_purge_all(lib::AppHandle const& app, backend::BackendClient const& client);

}
