#pragma once

// The service request of a text action: POST {base}/actions/text with
// {"profile_id", "text"}, the client's headers and the caller's workflow id,
// answered with the service's JSON.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::text_actions {

// The service rewrites the text with a language model: it may take far
// longer than the client's default time-out.
inline constexpr std::chrono::seconds text_action_timeout { 300 };

// A 2xx answer as JSON (a body that is not JSON is a "request_error"); any
// other status is a "backend_response" error; a transport failure or the
// time-out is a "request_error". The text is sent as given, even empty.
std::expected<Json, backend::BackendError> post_text_action(backend::BackendClient const& client, std::string const& text, uint64_t profile_id, std::string const& workflow_id);

// The answer of mock-service mode: {"mock": true, "profile_id", "result":
// "Mock text action", "text"}.
Json mock_text_action_answer(uint64_t profile_id, std::string const& text);

// POST /actions/text answers the mock answer for the request's profile id
// and text.
void register_text_action_canned_answers(backend::CannedAnswers& answers);

}
