#pragma once

// The dictation context session slot of `AppState` and the operations that
// read and replace it. At most one session exists: the idle one, or the
// session of the current recording's workflow. A session of another workflow
// is never overwritten by a merge or by the idle session; only opening a new
// recording's session replaces any session.
//
// The slot's lock is held only to read or replace the slot (never across a
// request or an emission). Every change is published to every window as the
// `dictation_context_session` event.

#include "services/dictation_context_session.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

// Emits `dictation_context_session` with the session (sorted keys) or null.
void publish_dictation_context_session(lib::AppHandle const& app, DictationContextSession const* session);

std::optional<DictationContextSession> current_context_session(lib::AppState& state);

// Merges a service answer into the slot and publishes the result. Nothing
// when the answer does not read as a session, the slot is empty or holds
// another workflow's session.
std::optional<DictationContextSession> parse_context_session(lib::AppHandle const& app, lib::AppState& state, Json const& answer);

// Opens the "pending" session of a new recording (carrying over the idle
// session's settings and manual terms) and publishes it.
void reset_context_session(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id);

// Empties the slot when it holds the workflow's session, and publishes null.
void clear_context_session_for_workflow(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id);

// The values of the included transient terms, in order, while the slot
// holds the workflow's session; none otherwise.
std::vector<std::string> context_values_to_freeze(lib::AppState& state, std::string const& workflow_id);

// After the service accepted the values: "frozen", published.
void mark_context_session_frozen(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id);

// Stores a freshly built idle session when the slot is empty or idle, and
// answers it; while a recording's session is held, answers that instead.
// Publishes the answer when it is the idle session.
DictationContextSession store_idle_context_session(lib::AppHandle const& app, lib::AppState& state, DictationContextSession idle);

// The transient terms of the idle session held now (none otherwise).
std::vector<DictationContextTerm> idle_transient_terms(lib::AppState& state);

// Sets the status of the transient terms with those ids and publishes the
// session. Errors: "invalid dictation context term status",
// "no active dictation context session".
std::expected<DictationContextSession, std::string> set_dictation_context_term_status(lib::AppHandle const& app, lib::AppState& state,
    std::vector<std::string> const& ids, std::string const& status);

}
