/*
 * Makes the two calls that concern the device's own credential, and supplies their mock answers.
 * Revoking leaves sending, status check and decoding to one shared helper. The ticket request goes
 * through these steps one at a time, because its decoding error must lose the text it quotes
 * before it becomes a BackendError.
 */
#include "services/account_device.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "common/text.h"

namespace murmaline::services {

namespace {

using backend::BackendClient;
using backend::HttpError;
using backend::HttpMethod;

constexpr std::string_view missing_ticket = "listener ticket missing from backend response";

}

std::expected<Json, backend::BackendError> revoke_device_token(BackendClient const& client)
{
    return backend::backend_json_request(client, HttpMethod::Delete, "/me/device-token");
}

// For example, "invalid literal; last read: 'ab'; expected end of input" becomes "invalid literal;
// expected end of input". A message without the marker comes back whole.
std::string without_read_text(std::string_view message)
{
    constexpr std::string_view marker = "; last read: '";
    size_t start = message.find(marker);
    if (start == std::string_view::npos)
        return std::string(message);
    // The search below runs from the end, so the reader's own closing phrase is found before a
    // similar one inside the quoted text. A match ahead of the marker is already in the kept part
    // and is not added again.
    std::string kept(message.substr(0, start));
    // What the reader expected instead comes after the read text.
    if (size_t expected = message.rfind("; expected "); expected != std::string_view::npos && expected > start)
        kept += message.substr(expected);
    return kept;
}

std::optional<std::string> listener_ticket_of(Json const& answer)
{
    auto ticket = common::json_member_string(answer, "ticket");
    // Trimming serves only the blank test: " t1 " is returned with its spaces, while "  " counts
    // as no ticket.
    if (!ticket || common::trim_view(*ticket).empty())
        return std::nullopt;
    return ticket;
}

std::expected<std::string, backend::BackendError> create_listener_ticket(BackendClient const& client)
{
    auto request = backend::backend_post(client, client.base_url + "/remote-dictations/listener-ticket");
    // The POST helper adds no service headers by itself, so without this step the request would go
    // out without them.
    backend::apply_backend_headers(request, client);
    auto sent = backend::backend_send(client, std::move(request));
    if (!sent)
        return std::unexpected(backend::backend_request_error(sent.error()));
    if (!sent->is_success())
        return std::unexpected(backend::backend_response_error(sent->status, sent->body, sent->headers));
    auto decoded = backend::decode_json_body(sent->body);
    if (!decoded)
        return std::unexpected(backend::backend_request_error(HttpError { decoded.error().kind, without_read_text(decoded.error().message) }));
    auto ticket = listener_ticket_of(*decoded);
    // A successful status with no usable ticket is still an error, in the same form as a failed
    // request.
    if (!ticket)
        return std::unexpected(backend::backend_request_error(HttpError { HttpError::Kind::Failed, std::string(missing_ticket) }));
    return std::move(*ticket);
}

// Used by the revoke command's mock branch and by the canned answers, so both give the same
// result.
Json mock_revoked_device_token()
{
    return Json { { "mock", true }, { "status", "revoked" } };
}

void register_account_device_canned_answers(backend::CannedAnswers& answers)
{
    answers.add_json(HttpMethod::Delete, "/me/device-token", mock_revoked_device_token());
    answers.add_json(HttpMethod::Post, "/remote-dictations/listener-ticket", Json { { "ticket", "mock-ticket" } });
}

}
