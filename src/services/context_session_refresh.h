#pragma once

// Refreshing the dictation context session from the service, and the idle
// session built from the user's vocabulary.

#include "services/context_service.h"
#include "services/dictation_context_session.h"

#include <expected>
#include <string>
#include <vector>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

// The idle session from the vocabulary object: its settings, up to 80
// personal accepted terms (distinct by term key, blanks skipped) as
// included permanent terms, and the given transient terms.
DictationContextSession idle_context_session_from_vocabulary(Json const& vocabulary, std::vector<DictationContextTerm> transient_terms);

// GETs the workflow's session and merges it into the slot. Error: the
// service's text, or "dictation context session is no longer active" when
// the answer was not merged.
std::expected<DictationContextSession, std::string> refresh_context_session(lib::AppHandle const& app, lib::AppState& state,
    ContextService& service, std::string const& workflow_id);

// Builds the idle session from the vocabulary and stores it unless a
// recording's session holds the slot (that one is answered then).
std::expected<DictationContextSession, std::string> load_idle_context_session(lib::AppHandle const& app, lib::AppState& state, ContextService& service);

// The session of the current recording refreshed from the service, or the
// idle session when no recording is active.
std::expected<DictationContextSession, std::string> refresh_dictation_context_session(lib::AppHandle const& app, lib::AppState& state, ContextService& service);

}
