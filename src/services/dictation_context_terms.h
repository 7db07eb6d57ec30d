#pragma once

// Terms the user adds to, or removes from, the dictation context session
// held now: the pure decisions (cleaning, duplicates, the term limit) and
// the changes of the slot. The vocabulary requests are in
// context_vocabulary.h, the commands in context_term_commands.cpp.

#include "services/dictation_context_session.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::services {

// Only this many values of one call are looked at.
inline constexpr size_t max_context_term_values = 50;

enum class ContextTermScope { Permanent, Temporary };

// "permanent" or "temporary"; nothing for any other text.
std::optional<ContextTermScope> parse_context_term_scope(std::string const& scope);

// The first 50 values with their white space collapsed; those that become
// empty are dropped (after the cut, so a blank among the first 50 still
// counts against it). Order and duplicates are kept.
std::vector<std::string> clean_context_term_values(std::vector<std::string> const& values);

// Appends the values the session does not hold yet (by term key, also
// against each other) as included terms with an id "manual-<uuid>": to the
// permanent terms (source "permanent") or to the transient ones (source
// "manual"). Nothing is added once the session holds the term limit.
void add_manual_context_terms(DictationContextSession& session, std::vector<std::string> const& cleaned_values, ContextTermScope scope);

// The error text while the slot is empty.
inline constexpr char const* no_context_session_error = "no active dictation context session";

// The workflow id of the session held now.
std::expected<std::string, std::string> held_context_workflow_id(lib::AppState& state);

// Adds the values to the session held now (see `add_manual_context_terms`)
// and publishes it.
std::expected<DictationContextSession, std::string> add_context_terms_to_session(lib::AppHandle const& app, lib::AppState& state,
    std::vector<std::string> const& cleaned_values, ContextTermScope scope);

// Removes every permanent term with that id from the session held now and
// publishes it.
std::expected<DictationContextSession, std::string> remove_permanent_context_term(lib::AppHandle const& app, lib::AppState& state, std::string const& term_id);

}
