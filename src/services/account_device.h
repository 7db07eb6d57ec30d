#pragma once

// The configured device's own credential at the service: withdrawing it,
// and the ticket with which the front end opens its own connection to the
// remote-dictation listener. Both use the configured client with its
// headers and time-out, and never log the credential or the ticket.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

// DELETE {base}/me/device-token; an empty 2xx answer counts as {}. The local
// configuration and the keychain are left as they are.
std::expected<Json, backend::BackendError> revoke_device_token(backend::BackendClient const& client);

// POST {base}/remote-dictations/listener-ticket, no body; the answer's
// `ticket` string as received (surrounding spaces kept).
std::expected<std::string, backend::BackendError> create_listener_ticket(backend::BackendClient const& client);

// The `ticket` of a ticket answer: a string that is not blank after
// trimming, returned untrimmed; nothing otherwise.
std::optional<std::string> listener_ticket_of(Json const& answer);

// A JSON reader's message without the text it had read, which may hold a
// part of a credential: "…invalid literal; last read: '{"ticket":ab'" loses
// its "; last read: '…'".
std::string without_read_text(std::string_view message);

// {"mock": true, "status": "revoked"}.
Json mock_revoked_device_token();

// Mock-service mode: revoke answers the mock answer, the ticket request
// {"ticket": "mock-ticket"}.
void register_account_device_canned_answers(backend::CannedAnswers& answers);

}
