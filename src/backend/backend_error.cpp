/*
 * Turns failed service calls into BackendError values and logs each failure on the way. An answer
 * with a bad status goes through backend_response_error, which looks for a message in the body; a
 * transport failure goes through backend_request_error or with_request_timeout, which differ only
 * in how they treat a time-out. The constructor then renders the details as JSON text once, and
 * since the fields have no setters the text stays in step with them.
 */
#include "backend/backend_error.h"

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"

#include <algorithm>

namespace murmaline::backend {

namespace {

constexpr size_t max_plain_message_bytes = 280;

// What the answer's body says about the failure.
std::optional<std::string> message_from_body(std::string_view raw_body)
{
    // `trimmed` is a view into `body`, so the plain-text return below has to copy it into a string
    // of its own.
    std::string body = common::utf8_lossy(raw_body);
    std::string_view trimmed = common::trim_view(body);
    if (trimmed.empty())
        return std::nullopt;
    // JSON without a usable member falls through to the length check, so a short body such as
    // {"code":7} becomes the message as it stands.
    if (auto parsed = common::parse_untrusted_json(trimmed)) {
        for (auto key : { "detail", "message", "error" })
            if (auto text = common::json_member_string(*parsed, key))
                return text;
    }
    if (trimmed.size() <= max_plain_message_bytes)
        return std::string(trimmed);
    return std::nullopt;
}

// Accepts space to "~" and tab. Bytes from 0x80 up fail whether `char` is signed or not; an empty
// text passes.
bool is_visible_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
}

}

BackendError::BackendError(Kind kind, Type type, std::optional<long> status, std::optional<std::string> message, std::optional<std::string> request_id)
    : m_kind(kind)
    , m_type(type)
    , m_status(status)
    , m_message(std::move(message))
    , m_request_id(std::move(request_id))
{
    // Reads the members, because the parameters of the same names have been moved from.
    Json details = Json::object();
    details["message"] = common::json_or_null(m_message);
    details["request_id"] = common::json_or_null(m_request_id);
    details["status"] = common::json_or_null(m_status);
    details["type"] = type_name(m_type);
    // With the default handler, dump would throw on invalid UTF-8, which an error message may
    // contain.
    m_text = details.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view type_name(BackendError::Type type)
{
    switch (type) {
    case BackendError::Type::BackendResponse:
        return "backend_response";
    case BackendError::Type::RequestError:
        return "request_error";
    case BackendError::Type::Timeout:
        return "timeout";
    }
    return "request_error";
}

BackendError backend_response_error(long status, std::string_view body, std::vector<HttpHeader> const& headers)
{
    std::optional<std::string> message = message_from_body(body);
    std::optional<std::string> request_id = find_header(headers, "x-request-id");
    if (request_id && !is_visible_ascii(*request_id))
        request_id.reset();
    logging::error(logging::Target::Backend, "Backend response error status={} request_id={} message={}", status, logging::optional_text(request_id), logging::optional_text(message));
    return BackendError(BackendError::Kind::Response, BackendError::Type::BackendResponse, status, std::move(message), std::move(request_id));
}

BackendError backend_request_error(HttpError const& error)
{
    logging::error(logging::Target::Backend, "Backend request error: {}", error.message);
    return BackendError(BackendError::Kind::Request, BackendError::Type::RequestError, std::nullopt, error.message, std::nullopt);
}

BackendError with_request_timeout(HttpError const& error)
{
    // Delegating here keeps it to one log line per failure.
    if (error.kind != HttpError::Kind::TimedOut)
        return backend_request_error(error);
    logging::error(logging::Target::Backend, "Backend request timed out: {}", error.message);
    return BackendError(BackendError::Kind::Request, BackendError::Type::Timeout, std::nullopt, error.message, std::nullopt);
}

}
