/*
 * Edits the terms of the dictation context session held in the application state. Each edit goes
 * through one helper that copies the held session, changes the copy, puts it in the slot and then
 * publishes it, so the stored and the published session have the same content. Adding expects
 * values already cleaned, because the adding step neither collapses white space nor drops blanks.
 * An empty slot yields the "no active session" error.
 */
#include "services/dictation_context_terms.h"

#include "common/ids.h"
#include "lib/app_state.h"
#include "services/context_session_slot.h"

#include <algorithm>
#include <memory>
#include <set>

namespace murmaline::services {

namespace {

using SessionPointer = std::shared_ptr<DictationContextSession>;

// Sessions in the slot are never changed in place: each change stores a new
// one, so copies handed out earlier stay as they were.
template<typename Change>
std::expected<DictationContextSession, std::string> change_held_session(lib::AppHandle const& app, lib::AppState& state, Change&& change)
{
    // The result is empty only when the slot holds no session; in that case nothing is stored or
    // published.
    auto changed = state.dictation_context_session.with([&](SessionPointer& slot) -> std::optional<DictationContextSession> {
        if (!slot)
            return std::nullopt;
        auto session = *slot;
        change(session);
        slot = std::make_shared<DictationContextSession>(session);
        return session;
    });
    if (!changed)
        return std::unexpected(std::string(no_context_session_error));
    // Publishing has to come before the return below, which moves the session's contents out.
    publish_dictation_context_session(app, &*changed);
    return std::move(*changed);
}

}

std::optional<ContextTermScope> parse_context_term_scope(std::string const& scope)
{
    if (scope == "permanent")
        return ContextTermScope::Permanent;
    if (scope == "temporary")
        return ContextTermScope::Temporary;
    return std::nullopt;
}

std::vector<std::string> clean_context_term_values(std::vector<std::string> const& values)
{
    std::vector<std::string> cleaned;
    // With 60 values given, only indexes 0 to 49 are read; a blank among them is not replaced by
    // value 51.
    size_t considered = std::min(values.size(), max_context_term_values);
    for (size_t index = 0; index < considered; ++index) {
        std::string value = collapse_context_white_space(values[index]);
        if (!value.empty())
            cleaned.push_back(std::move(value));
    }
    return cleaned;
}

void add_manual_context_terms(DictationContextSession& session, std::vector<std::string> const& cleaned_values, ContextTermScope scope)
{
    // Keys come from both lists, so a permanent term also blocks the same temporary one and the
    // other way round.
    std::set<std::string> keys;
    for (auto const* terms : { &session.permanent_terms, &session.transient_terms })
        for (auto const& term : *terms)
            keys.insert(context_term_key(term.value));
    auto& target = scope == ContextTermScope::Permanent ? session.permanent_terms : session.transient_terms;
    for (auto const& value : cleaned_values) {
        // A failed insert means the key is already held: "New  York" and "new york" share one key,
        // so the second is skipped.
        if (!keys.insert(context_term_key(value)).second)
            continue;
        // Both lists count towards the limit. With 79 terms held and three new values, the first
        // is added and the loop then stops.
        if (session.permanent_terms.size() + session.transient_terms.size() >= max_context_terms)
            break;
        DictationContextTerm term;
        term.id = "manual-" + common::uuid_v4();
        term.value = value;
        term.kind = "term";
        term.source = scope == ContextTermScope::Permanent ? "permanent" : "manual";
        term.status = "included";
        target.push_back(std::move(term));
    }
}

std::expected<std::string, std::string> held_context_workflow_id(lib::AppState& state)
{
    auto session = state.dictation_context_session.get();
    if (!session)
        return std::unexpected(std::string(no_context_session_error));
    return session->workflow_id;
}

std::expected<DictationContextSession, std::string> add_context_terms_to_session(lib::AppHandle const& app, lib::AppState& state,
    std::vector<std::string> const& cleaned_values, ContextTermScope scope)
{
    return change_held_session(app, state, [&](DictationContextSession& session) { add_manual_context_terms(session, cleaned_values, scope); });
}

std::expected<DictationContextSession, std::string> remove_permanent_context_term(lib::AppHandle const& app, lib::AppState& state, std::string const& term_id)
{
    return change_held_session(app, state, [&](DictationContextSession& session) {
        // An id that matches nothing is no error: the unchanged session is still stored, published
        // and returned.
        std::erase_if(session.permanent_terms, [&](DictationContextTerm const& term) { return term.id == term_id; });
    });
}

}
