#pragma once

// The transport port of the service client: one HTTP exchange, request in,
// whole answer (or the HTTP client's error) out. The product uses the libcurl
// transport (curl_transport.h); mock-service mode uses the canned transport
// (canned_answers.h), which never sends anything.

#include "backend/multipart_form.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murmaline::backend {

enum class HttpMethod { Get, Post, Put, Delete };

// "GET", "POST", "PUT", "DELETE".
std::string_view method_name(HttpMethod method);

struct HttpHeader {
    std::string name;
    std::string value;
};

// True when `name` appears in `headers`, compared without regard to case.
bool has_header(std::vector<HttpHeader> const& headers, std::string_view name);
// The first value of `name` (case-insensitive), if any.
std::optional<std::string> find_header(std::vector<HttpHeader> const& headers, std::string_view name);

// No body, a body sent as given (its Content-Type is a header), or a form.
using HttpBody = std::variant<std::monostate, std::string, MultipartForm>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    // Absolute address. An invalid one fails when the request is sent.
    std::string url;
    // The address below the service's base address ("/profiles?x=1"); the
    // canned transport answers by it. Empty when unknown.
    std::string service_path;
    std::vector<HttpHeader> headers;
    HttpBody body;
    std::chrono::milliseconds timeout { std::chrono::seconds(60) };
    // Set when the request could not be built (a body that cannot be
    // written): sending it fails with this text and nothing goes out.
    std::optional<std::string> build_failure;
    // When set, the body of a 2xx answer is handed to it piece by piece as it
    // arrives, with the Content-Length when the answer gave one, instead of
    // being kept in the response; returning false aborts the transfer. A
    // transport that cannot stream leaves the body in the response instead.
    std::function<bool(std::string_view piece, std::optional<uint64_t> content_length)> body_sink;
};

struct HttpResponse {
    long status = 0;
    // Names in lower case, in the order they arrived.
    std::vector<HttpHeader> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
    bool is_success() const { return status >= 200 && status <= 299; }
};

// A failure of the HTTP client: no usable answer.
struct HttpError {
    enum class Kind { TimedOut, Failed };
    Kind kind = Kind::Failed;
    std::string message;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Any thread, concurrently. Blocks until the answer has been read whole
    // or the request failed; an answer of any status is a response.
    virtual std::expected<HttpResponse, HttpError> send(HttpRequest const& request) = 0;
};

}
