#pragma once

// A failed service call. Its text is the compact JSON of its details with
// the keys in sorted order, fixed when the error is made, for example
//   {"message":null,"request_id":null,"status":404,"type":"backend_response"}
// Commands answer this text as their error; flows embed it in their own.

#include "backend/http_transport.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::backend {

class BackendError {
public:
    // `Request`: no usable answer (transport failure, time-out, undecodable
    // body). `Response`: the service answered outside 200..299.
    enum class Kind { Request, Response };
    enum class Type { BackendResponse, RequestError, Timeout };

    BackendError(Kind kind, Type type, std::optional<long> status, std::optional<std::string> message, std::optional<std::string> request_id);

    Kind kind() const { return m_kind; }
    Type type() const { return m_type; }
    std::optional<long> status() const { return m_status; }
    std::optional<std::string> const& message() const { return m_message; }
    std::optional<std::string> const& request_id() const { return m_request_id; }
    std::string const& text() const { return m_text; }
    std::string to_string() const { return m_text; }

private:
    Kind m_kind;
    Type m_type;
    std::optional<long> m_status;
    std::optional<std::string> m_message;
    std::optional<std::string> m_request_id;
    std::string m_text;
};

// "backend_response", "request_error", "timeout".
std::string_view type_name(BackendError::Type type);

// An answer outside 200..299. The message is the first of the JSON members
// `detail`, `message`, `error` that is a string, else the trimmed body when
// it is at most 280 bytes, else none; the request id is `x-request-id` when
// it is visible ASCII. Logs "Backend response error status=…".
BackendError backend_response_error(long status, std::string_view body, std::vector<HttpHeader> const& headers);
// A failure of the HTTP client, time-outs included. Logs "Backend request error: …".
BackendError backend_request_error(HttpError const& error);
// As `backend_request_error`, except that a time-out gives type "timeout"
// and logs "Backend request timed out: …".
BackendError with_request_timeout(HttpError const& error);

}
