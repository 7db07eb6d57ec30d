/*
 * Turns each sync operation into one HTTP call and its outcome into parsed JSON or an error. Calls
 * whose answer is used go through `request`, which passes the expected shape and the rule for
 * empty answers to the shared JSON helper. The deletion of one item goes through `send`, which
 * looks at the status alone. The canned answers repeat the same methods and paths, so a changed
 * path has to change in both places.
 */
#include "services/sync_requests.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "common/log.h"
#include "common/url_encoding.h"

namespace murmaline::services {

using backend::BackendClient;
using backend::EmptyAnswer;
using backend::HttpMethod;

namespace {

using backend::AnswerShape;

// Filled by position at each call, so the order of the fields is part of its use. An endpoint that
// names no shape and no rule for empty answers takes any JSON and refuses an empty body.
struct SyncEndpoint {
    HttpMethod method;
    std::string path;
    // Names the endpoint in the log line of a failure status.
    std::string_view log_name;
    AnswerShape shape = AnswerShape::Any;
    EmptyAnswer empty = EmptyAnswer::Refused;
};

// Answers the raw response without parsing it. A failed transport and a failure status both become
// a `BackendError`, but only the status is logged here.
std::expected<backend::HttpResponse, backend::BackendError> send(BackendClient const& client, SyncEndpoint const& endpoint, std::optional<Json> const& body)
{
    auto request = backend::backend_request(client, endpoint.method, client.base_url + endpoint.path);
    backend::apply_backend_headers(request, client);
    if (body)
        backend::request_json_body(request, *body);
    auto sent = backend::backend_send(client, std::move(request));
    if (!sent)
        return std::unexpected(backend::backend_request_error(sent.error()));
    // Only the length of the body goes into the log, not its text: a 404 with 12 bytes on the
    // deletion logs "status=404 body_len=12".
    if (!sent->is_success()) {
        logging::error(logging::Target::Backend, "Backend {} failed status={} body_len={}", endpoint.log_name, sent->status, sent->body.size());
        return std::unexpected(backend::backend_response_error(sent->status, sent->body, sent->headers));
    }
    return std::move(*sent);
}

SyncAnswer request(BackendClient const& client, SyncEndpoint const& endpoint, std::optional<Json> const& body = std::nullopt)
{
    backend::JsonRequestOptions options;
    options.empty = endpoint.empty;
    options.shape = endpoint.shape;
    options.failure_log_name = endpoint.log_name;
    // The path goes in without the base URL here, whereas `send` puts `client.base_url` in front
    // itself.
    return backend::backend_json_request(client, endpoint.method, endpoint.path, body, options);
}

}

SyncAnswer post_sync_push(BackendClient const& client, Json const& body)
{
    return request(client, { HttpMethod::Post, "/sync/push", "sync_push" }, body);
}

std::string sync_list_path(std::optional<std::string> const& since_date)
{
    if (!since_date)
        return "/sync/list";
    // Encoding matters for a time with an offset: a bare "+" in a query reads as a space, so
    // "+02:00" has to travel as "%2B02%3A00".
    return "/sync/list?since_date=" + common::form_urlencode(*since_date);
}

SyncAnswer get_sync_list(BackendClient const& client, std::optional<std::string> const& since_date)
{
    return request(client, { HttpMethod::Get, sync_list_path(since_date), "sync_list", AnswerShape::Array });
}

SyncAnswer get_sync_devices(BackendClient const& client)
{
    return request(client, { HttpMethod::Get, "/sync/devices", "sync_devices", AnswerShape::Array });
}

std::expected<void, std::string> delete_sync_item(BackendClient const& client, std::string const& item_id)
{
    // Done before anything is sent: an id the encoder refuses gives its error text and no request.
    auto segment = common::encode_path_segment(item_id, "invalid sync item id");
    if (!segment)
        return std::unexpected(segment.error());
    // The body is not parsed, so a success status is enough even when the answer is empty or not
    // JSON.
    auto sent = send(client, { HttpMethod::Delete, "/sync/" + *segment, "sync_delete" }, std::nullopt);
    if (!sent)
        return std::unexpected(sent.error().text());
    return {};
}

SyncAnswer delete_all_sync_items(BackendClient const& client)
{
    // An empty answer becomes {}, in which `sync_purge_all` finds no "deleted" and counts 0.
    return request(client, { HttpMethod::Delete, "/sync", "sync_purge_all", AnswerShape::Any, EmptyAnswer::EmptyObject });
}

void register_sync_canned_answers(backend::CannedAnswers& answers)
{
    answers.add_json(HttpMethod::Post, "/sync/push", Json::object());
    answers.add_json(HttpMethod::Get, "/sync/list", Json::array());
    answers.add_json(HttpMethod::Get, "/sync/devices", Json::array());
    // The pattern stands for the path with an id; the purge has no segment after "/sync" and needs
    // its own entry.
    answers.add_json(HttpMethod::Delete, "/sync/*", Json::object());
    answers.add_json(HttpMethod::Delete, "/sync", Json { { "deleted", 0 } });
}

}
