#pragma once

// The user's context vocabulary at the service: the terms it proposed or the
// user added, their statuses, and the two context settings. The vocabulary
// object is passed through as the service sent it.
//
// Every request goes through the given clone of the service client, with its
// default time-out and without a workflow id. An empty 2xx answer of a
// request that changes something reads as {}.

#include "backend/backend_client.h"
#include "common/json.h"

#include <expected>
#include <string>
#include <vector>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

inline constexpr char const* context_terms_path = "/me/context/terms";
inline constexpr char const* context_terms_accept_path = "/me/context/terms/accept";
inline constexpr char const* context_terms_reject_path = "/me/context/terms/reject";
inline constexpr char const* context_settings_path = "/me/context/settings";

// The answer's JSON, or the service error's text.
using VocabularyAnswer = std::expected<Json, std::string>;

// GET /me/context.
VocabularyAnswer get_me_context(backend::BackendClient const& client);
// POST /me/context/terms {"kind", "values"}, values as given.
VocabularyAnswer post_context_terms(backend::BackendClient const& client, std::vector<std::string> const& values, std::string const& kind);
// DELETE /me/context/terms/<id>, the id as one percent-encoded segment; an
// empty, "." or ".." id is refused with "invalid context term id" before
// anything is sent.
VocabularyAnswer delete_context_term_request(backend::BackendClient const& client, std::string const& term_id);
// POST /me/context/terms/accept {"ids"} for exactly "accepted", otherwise
// POST /me/context/terms/reject {"ids"}.
VocabularyAnswer post_context_term_status(backend::BackendClient const& client, std::vector<std::string> const& ids, std::string const& status);
// PUT /me/context/settings {"enabled", "mode"}.
VocabularyAnswer put_context_settings(backend::BackendClient const& client, bool enabled, std::string const& mode);

// The vocabulary of mock-service mode: disabled, "review", no terms.
Json canned_context_vocabulary();

// Mock-service mode answers the canned vocabulary to every vocabulary change.
void register_context_vocabulary_canned_answers(backend::CannedAnswers& answers);

}
