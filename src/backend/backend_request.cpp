/*
 * Builds service requests, sends them and reads the answers as JSON. A body that cannot be written
 * is only noted in the request and comes back as an error from backend_send. Headers and body must
 * be in place before backend_send, which scales the time-out, may warn about a key sent in the
 * clear and hands the request to the transport. decode_backend_answer then turns a transport
 * failure, a bad status or an undecodable body into a BackendError. backend_json_request runs the
 * whole chain in one call.
 */
#include "backend/backend_request.h"

#include "backend/canned_answers.h"
#include "backend/curl_transport.h"
#include "backend/insecure_key_warning.h"
#include "backend/status_reason.h"
#include "backend/url_parts.h"
#include "common/log.h"
#include "common/text.h"

#include <algorithm>

namespace murmaline::backend {

namespace {

// The prefix of the keys and device tokens that the service issues itself;
// those are sent as bearer tokens.
constexpr std::string_view api_key_prefix = MURMALINE_API_KEY_PREFIX;
// Also stops a build with an empty prefix, which every key would match, so that all of them would
// go out as bearer tokens.
static_assert(api_key_prefix.size() == 6, "the service prefixes its keys with six characters");

// A refused value costs only its own header; the request still goes out with the others.
void add_valid_header(HttpRequest& request, std::string name, std::string value)
{
    if (is_valid_header_value(value))
        request.headers.push_back({ std::move(name), std::move(value) });
}

void set_json_text(HttpRequest& request, std::expected<std::string, std::string> text)
{
    if (!text) {
        request.build_failure = "error writing the request body: " + text.error();
        return;
    }
    request.body = std::move(*text);
    // A caller's own Content-Type must be in the request before this point, or the JSON one is
    // added.
    if (!has_header(request.headers, "content-type"))
        request.headers.push_back({ "Content-Type", "application/json" });
}

// One template serves both Json and OrderedJson, so the key order of either is kept.
template<typename J>
std::expected<std::string, std::string> strict_dump(J const& value)
{
    try {
        // dump throws on text that is not valid UTF-8. The failure is passed on as an error, so no
        // altered text is sent in its place.
        return value.dump();
    } catch (std::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// Looks at the headers actually set, not at the client's key: a key that was blank or refused as a
// header value does not count.
bool sends_key(HttpRequest const& request)
{
    return has_header(request.headers, "authorization") || has_header(request.headers, "x-api-key");
}

void warn_if_key_in_clear(BackendClient const& client, HttpRequest const& request)
{
    // The canned transport sends nothing, so no key is exposed. A client with a null transport
    // gives a null cast and is treated as live.
    if (!sends_key(request) || dynamic_cast<CannedTransport const*>(client.transport.get()))
        return;
    auto parts = parse_url(request.url);
    if (!parts || parts->scheme != "http" || is_loopback_host(parts->host))
        return;
    // Shared by all clients that carry no warning object of their own.
    static InsecureKeyWarning without_family;
    auto& warning = client.insecure_key_warning ? *client.insecure_key_warning : without_family;
    // Asked last, after the scheme and host tests, so that a request which needs no warning does
    // not use up the one there is.
    if (warning.take_first())
        logging::warn(logging::Target::Backend, "Sending the service key over unencrypted http:// to {}; use an https:// address", parts->host);
}

BackendError send_failure(HttpError const& error, SendFailure failure)
{
    return failure == SendFailure::TimeoutAware ? with_request_timeout(error) : backend_request_error(error);
}

}

HttpRequest backend_request(BackendClient const& client, HttpMethod method, std::string url)
{
    HttpRequest request;
    request.method = method;
    // Every text starts with an empty one, so without the first test an empty base address would
    // make the whole URL the service path. For the base address followed by "/me?x=1" the service
    // path is "/me?x=1". This must happen before `url` is moved.
    if (!client.base_url.empty() && url.starts_with(client.base_url))
        request.service_path = url.substr(client.base_url.size());
    request.url = std::move(url);
    request.timeout = std::chrono::seconds(client.timeout_secs);
    return request;
}

HttpRequest backend_get(BackendClient const& client, std::string url)
{
    return backend_request(client, HttpMethod::Get, std::move(url));
}

HttpRequest backend_post(BackendClient const& client, std::string url)
{
    return backend_request(client, HttpMethod::Post, std::move(url));
}

HttpRequest backend_put(BackendClient const& client, std::string url)
{
    return backend_request(client, HttpMethod::Put, std::move(url));
}

HttpRequest backend_delete(BackendClient const& client, std::string url)
{
    return backend_request(client, HttpMethod::Delete, std::move(url));
}

std::string_view service_key_prefix()
{
    return api_key_prefix;
}

void apply_backend_headers(HttpRequest& request, BackendClient const& client, std::optional<std::string_view> workflow_id)
{
    std::string key = common::trim(client.api_key);
    if (!key.empty()) {
        // The key goes into exactly one of the two headers, compared after trimming so that
        // leading blanks cannot hide the prefix.
        if (key.starts_with(api_key_prefix))
            add_valid_header(request, "authorization", "Bearer " + key);
        else
            add_valid_header(request, "x-api-key", key);
    }
    // Holds pointers to the client's fields, so a value is copied only when its header is added.
    // Absent fields are skipped below.
    std::pair<char const*, std::optional<std::string> const*> const device_headers[] = {
        { "x-device-id", &client.device_id },
        { "x-device-platform", &client.device_platform },
        { "x-device-label", &client.device_label },
        { "x-session-id", &client.session_id },
        { "x-app-version", &client.app_version },
    };
    for (auto const& [name, value] : device_headers)
        if (*value)
            add_valid_header(request, name, **value);
    if (workflow_id)
        add_valid_header(request, "x-workflow-id", std::string(*workflow_id));
}

void request_json_body(HttpRequest& request, Json const& value)
{
    set_json_text(request, strict_dump(value));
}

void request_json_body(HttpRequest& request, OrderedJson const& value)
{
    set_json_text(request, strict_dump(value));
}

std::expected<HttpResponse, HttpError> backend_send(BackendClient const& client, HttpRequest request)
{
    // Comes first, so a request that could not be built neither logs the key warning nor reaches a
    // transport.
    if (request.build_failure)
        return std::unexpected(HttpError { HttpError::Kind::Failed, *request.build_failure });
    // A divisor of 0 counts as 1, which avoids a division by zero. With a divisor of 1000, 60 s
    // becomes 60 ms. The request is a copy, so the caller's keeps its time-out.
    request.timeout /= std::max<uint32_t>(1, client.timeout_divisor);
    warn_if_key_in_clear(client, request);
    auto transport = client.transport ? client.transport : shared_http_transport();
    return transport->send(request);
}

std::expected<Json, HttpError> decode_json_body(std::string_view body, EmptyAnswer empty)
{
    // Under `Refused` a blank body goes on to the parser and comes back as a decoding error.
    if (empty == EmptyAnswer::EmptyObject && common::trim_view(body).empty())
        return Json::object();
    auto parsed = common::parse_untrusted_json(body);
    if (!parsed)
        return std::unexpected(HttpError { HttpError::Kind::Failed, "error decoding response body: " + parsed.error() });
    return std::move(*parsed);
}

std::expected<Json, BackendError> decode_backend_answer(std::expected<HttpResponse, HttpError> const& sent, SendFailure failure, EmptyAnswer empty)
{
    if (!sent)
        return std::unexpected(send_failure(sent.error(), failure));
    if (!sent->is_success())
        return std::unexpected(backend_response_error(sent->status, sent->body, sent->headers));
    auto decoded = decode_json_body(sent->body, empty);
    // Decoding errors have kind `Failed`, so they give type "request_error" even under
    // `TimeoutAware`.
    if (!decoded)
        return std::unexpected(send_failure(decoded.error(), failure));
    return std::move(*decoded);
}

std::expected<Json, BackendError> backend_json_request(BackendClient const& client, HttpMethod method, std::string_view path, std::optional<Json> const& body)
{
    return backend_json_request(client, method, path, body, JsonRequestOptions {});
}

std::expected<Json, BackendError> backend_json_request(BackendClient const& client, HttpMethod method, std::string_view path, std::optional<Json> const& body, JsonRequestOptions const& options)
{
    HttpRequest request = backend_request(client, method, client.base_url + std::string(path));
    apply_backend_headers(request, client, options.workflow_id);
    if (body)
        request_json_body(request, *body);
    // Replaces the client's time-out but is still divided in backend_send: 300 s with a divisor of
    // 1000 waits 300 ms.
    if (options.timeout)
        request.timeout = *options.timeout;
    EmptyAnswer empty = options.empty.value_or(method == HttpMethod::Delete ? EmptyAnswer::EmptyObject : EmptyAnswer::Refused);
    auto sent = backend_send(client, std::move(request));
    // Logged before decoding, so this line precedes the one from backend_response_error. It gives
    // the length of the raw body, not its text.
    if (sent && !sent->is_success() && options.failure_log_name) {
        std::string status = options.logged_status == LoggedStatus::CodeAndReason ? status_with_reason(sent->status) : std::to_string(sent->status);
        logging::error(logging::Target::Backend, "Backend {} failed status={} body_len={}", *options.failure_log_name, status, sent->body.size());
    }
    auto answer = decode_backend_answer(sent, options.failure, empty);
    // Tested only on a decoded 2xx answer; a wrong shape is therefore a request failure without a
    // status.
    if (answer && options.shape == AnswerShape::Array && !answer->is_array())
        return std::unexpected(send_failure(HttpError { HttpError::Kind::Failed, "error decoding response body: expected a JSON array, found " + common::describe_json_value(*answer) }, options.failure));
    return answer;
}

}
