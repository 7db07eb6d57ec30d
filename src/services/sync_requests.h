#pragma once

// The service endpoints of cloud sync. Each request carries the client's
// authentication and device headers, no workflow id and the client's time-out.
// A status outside 200..299 logs "Backend <name> failed status={} body_len={}"
// before it becomes the error.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <expected>
#include <optional>
#include <string>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

using SyncAnswer = std::expected<Json, backend::BackendError>;

// POST {base}/sync/push with the body (keys sorted).
SyncAnswer post_sync_push(backend::BackendClient const& client, Json const& body);
// GET {base}/sync/list, with "?since_date=<form-encoded value>" when given;
// the answer must be a JSON array.
SyncAnswer get_sync_list(backend::BackendClient const& client, std::optional<std::string> const& since_date);
// The path and query of that request.
std::string sync_list_path(std::optional<std::string> const& since_date);
// GET {base}/sync/devices; the answer must be a JSON array.
SyncAnswer get_sync_devices(backend::BackendClient const& client);
// DELETE {base}/sync/<encoded id>; the answer is not read. The id must be
// usable as one path segment.
std::expected<void, std::string> delete_sync_item(backend::BackendClient const& client, std::string const& item_id);
// DELETE {base}/sync; an empty answer counts as {}.
SyncAnswer delete_all_sync_items(backend::BackendClient const& client);

// Mock-service mode: push {}, list [], devices [], delete one {}, delete all
// {"deleted": 0}.
void register_sync_canned_answers(backend::CannedAnswers& answers);

}
