#pragma once

// The service's content feed: the items it publishes per channel and
// locale, one item by its slug, and access to an item's asset. The answers
// are the service's JSON, passed on unchanged; the back end only fetches.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "backend/http_transport.h"
#include "common/json.h"

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

using ContentAnswer = std::expected<Json, backend::BackendError>;

// (name, value) pairs appended in order to the query of a request address.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The request the content endpoints share: the client's base address joined
// with `path`, the pairs appended form-encoded (an empty value is still
// sent), the client's headers without a workflow id, no body, the client's
// time-out. An address that does not parse, a transport failure, a time-out
// or a 2xx body that is not JSON is a "request_error"; a status outside
// 200..299 a "backend_response".
ContentAnswer content_get_request(backend::BackendClient const& client, backend::HttpMethod method, std::string_view path, QueryPairs const& pairs);

// `base` + `path` as an absolute address with `pairs` appended to its
// query; the URL parser's message when it does not parse.
std::expected<std::string, std::string> content_request_url(std::string_view base, std::string_view path, QueryPairs const& pairs);

// A slug is one or more of "a".."z", "0".."9" and "-", taken as given (not
// trimmed), so it is always a single path segment.
bool is_valid_content_slug(std::string_view slug);
// Exactly 64 lower-case hexadecimal characters.
bool is_valid_content_asset_id(std::string_view asset_id);

// GET {base}/content/feed?channel=…&locale=….
ContentAnswer get_content_feed(backend::BackendClient const& client, std::string_view channel, std::string_view locale);
// GET {base}/content/items/<slug>?channel=…&locale=…; the slug must be valid.
ContentAnswer get_content_item(backend::BackendClient const& client, std::string_view slug, std::string_view channel, std::string_view locale);
// POST {base}/content/assets/<asset id>/access?channel=…, no body; the asset
// id must be valid.
ContentAnswer request_content_asset_access(backend::BackendClient const& client, std::string_view asset_id, std::string_view channel);

// The answers of mock-service mode (keys sorted).
Json mock_content_feed(std::string_view channel);
Json mock_content_item(std::string_view slug, std::string_view channel, std::string_view locale);

// The mock feed and item for the canned transport, built from the request's
// query and path.
void register_content_feed_canned_answers(backend::CannedAnswers& answers);

}
