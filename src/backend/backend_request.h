#pragma once

// Building, sending and reading service requests.
//
// The simple way, for a JSON endpoint:
//   auto client = clone_backend_client(state);
//   auto answer = backend_json_request(client, HttpMethod::Get, "/profiles");
// The long way, for anything else (own headers, forms, time-outs, logging
// the raw answer before it becomes an error):
//   auto request = backend_post(client, client.base_url + "/transcriptions");
//   apply_backend_headers(request, client, workflow_id);
//   request.body = std::move(form);
//   request.timeout = std::chrono::seconds(300);
//   auto answer = decode_backend_answer(backend_send(client, request), SendFailure::TimeoutAware);

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::backend {

// A request of that method to an absolute address, with the client's
// time-out. An invalid address fails only when the request is sent.
HttpRequest backend_request(BackendClient const& client, HttpMethod method, std::string url);
HttpRequest backend_get(BackendClient const& client, std::string url);
HttpRequest backend_post(BackendClient const& client, std::string url);
HttpRequest backend_put(BackendClient const& client, std::string url);
HttpRequest backend_delete(BackendClient const& client, std::string url);

// The six characters that begin every key and device token the service
// issues itself (a build setting).
std::string_view service_key_prefix();

// Authentication (none for a blank key; "authorization: Bearer <key>" for a
// key with the service's prefix; "x-api-key" otherwise), then x-device-id,
// x-device-platform, x-device-label, x-session-id, x-app-version and, when
// given, x-workflow-id. A value that is not a valid header value is left out.
void apply_backend_headers(HttpRequest& request, BackendClient const& client, std::optional<std::string_view> workflow_id = std::nullopt);

// Sets the body to the JSON text and adds "Content-Type: application/json"
// unless the request has a Content-Type already. A value that cannot be
// written makes the request fail when sent.
void request_json_body(HttpRequest& request, Json const& value);
void request_json_body(HttpRequest& request, OrderedJson const& value);

// Sends on the client's transport (time-out divided by the client's
// divisor). The first request of a client family that sends a key over
// http:// to a host other than this machine logs a warning.
std::expected<HttpResponse, HttpError> backend_send(BackendClient const& client, HttpRequest request);

// How a failure to send is reported: always "request_error", or "timeout"
// for a time-out (the transcription upload).
enum class SendFailure { RequestError, TimeoutAware };
// How an empty (or blank) 2xx body is read: as an error, or as {}.
enum class EmptyAnswer { Refused, EmptyObject };

// A 2xx body as JSON. A body that is not JSON is an HTTP client error.
std::expected<Json, HttpError> decode_json_body(std::string_view body, EmptyAnswer empty = EmptyAnswer::Refused);

// Turns what `backend_send` gave into the answer's JSON or a BackendError.
std::expected<Json, BackendError> decode_backend_answer(std::expected<HttpResponse, HttpError> const& sent, SendFailure failure = SendFailure::RequestError, EmptyAnswer empty = EmptyAnswer::Refused);

// What a 2xx answer must be; anything else is an HTTP client error.
enum class AnswerShape { Any, Array };
// How the failure log line writes the status: "404" or "404 Not Found".
enum class LoggedStatus { Code, CodeAndReason };

struct JsonRequestOptions {
    std::optional<std::string> workflow_id;
    // Instead of the client's time-out.
    std::optional<std::chrono::milliseconds> timeout;
    SendFailure failure = SendFailure::RequestError;
    // Nothing: DELETE reads an empty answer as {}, every other method refuses it.
    std::optional<EmptyAnswer> empty;
    AnswerShape shape = AnswerShape::Any;
    // When given, a status outside 200..299 first logs, at error level,
    // "Backend <name> failed status={} body_len={}".
    std::optional<std::string_view> failure_log_name;
    LoggedStatus logged_status = LoggedStatus::Code;
};

// The base address followed directly by `path` ("/me"), the client's
// headers without a workflow id, the JSON body when given, the client's
// time-out; the answer's JSON or a BackendError.
std::expected<Json, BackendError> backend_json_request(BackendClient const& client, HttpMethod method, std::string_view path, std::optional<Json> const& body = std::nullopt);
std::expected<Json, BackendError> backend_json_request(BackendClient const& client, HttpMethod method, std::string_view path, std::optional<Json> const& body, JsonRequestOptions const& options);

}
