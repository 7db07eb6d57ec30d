/*
 * Refreshes the dictation context session along two paths. When the current recording has a
 * workflow id, its session is fetched and passed to parse_context_session for merging into the
 * slot. Otherwise the vocabulary is fetched, turned into an idle session and handed to
 * store_idle_context_session. The slot can change while a request is running, so both paths leave
 * it to those slot functions to compare workflow ids before they replace anything.
 */
#include "services/context_session_refresh.h"

#include "common/text.h"
#include "lib/app_state.h"
#include "services/context_session_slot.h"

#include <set>

namespace murmaline::services {

namespace {

std::vector<DictationContextTerm> permanent_terms_from(Json const& vocabulary)
{
    std::vector<DictationContextTerm> terms;
    auto const* state = common::json_member(vocabulary, "state");
    auto const* entries = state ? common::json_member(*state, "terms") : nullptr;
    if (!entries || !entries->is_array())
        return terms;
    std::set<std::string> taken;
    for (auto const& entry : *entries) {
        // The limit counts the terms kept so far, so entries skipped below do not use it up.
        if (terms.size() == max_context_terms)
            break;
        auto value = common::json_member_string(entry, "value");
        if (common::json_member_string(entry, "scope") != "personal" || common::json_member_string(entry, "status") != "accepted" || !value)
            continue;
        std::string trimmed = common::trim(*value);
        std::string key = context_term_key(trimmed);
        // The first spelling wins: after "Foo Bar", an entry "foo  bar" has the same key and is
        // dropped.
        if (key.empty() || !taken.insert(key).second)
            continue;
        DictationContextTerm term;
        // An entry without an id gets one from its key, such as "permanent-foo bar". Keys are
        // distinct in this list, so two ids made this way cannot be equal.
        term.id = common::json_member_string(entry, "id").value_or("permanent-" + key);
        term.value = std::move(trimmed);
        term.kind = common::json_member_string(entry, "kind").value_or("term");
        term.source = "permanent";
        term.status = "included";
        terms.push_back(std::move(term));
    }
    return terms;
}

}

DictationContextSession idle_context_session_from_vocabulary(Json const& vocabulary, std::vector<DictationContextTerm> transient_terms)
{
    DictationContextSession session;
    session.workflow_id = idle_workflow_id;
    session.status = "ready";
    if (auto const* settings = common::json_member(vocabulary, "settings")) {
        session.enabled = common::json_member_bool(*settings, "enabled").value_or(false);
        auto mode = common::json_member_string(*settings, "mode");
        // Any other mode, or none, leaves the value a new session starts with.
        if (mode == "automatic" || mode == "review" || mode == "manual")
            session.mode = *mode;
    }
    session.permanent_terms = permanent_terms_from(vocabulary);
    session.transient_terms = std::move(transient_terms);
    return session;
}

std::expected<DictationContextSession, std::string> refresh_context_session(lib::AppHandle const& app, lib::AppState& state,
    ContextService& service, std::string const& workflow_id)
{
    auto answer = fetch_context_session(service, workflow_id);
    if (!answer)
        return std::unexpected(answer.error());
    auto merged = parse_context_session(app, state, *answer);
    if (!merged)
        return std::unexpected("dictation context session is no longer active");
    return *merged;
}

std::expected<DictationContextSession, std::string> load_idle_context_session(lib::AppHandle const& app, lib::AppState& state, ContextService& service)
{
    // Storing replaces the whole idle session and the vocabulary supplies only permanent terms, so
    // the transient ones are carried over here. Without this a reload would drop them.
    auto transient = idle_transient_terms(state);
    auto vocabulary = fetch_context_vocabulary(service);
    if (!vocabulary)
        return std::unexpected(vocabulary.error());
    return store_idle_context_session(app, state, idle_context_session_from_vocabulary(*vocabulary, std::move(transient)));
}

std::expected<DictationContextSession, std::string> refresh_dictation_context_session(lib::AppHandle const& app, lib::AppState& state, ContextService& service)
{
    auto recording = state.recording_session.get();
    // A recording that has no workflow id yet takes the idle path as well.
    if (recording && recording->workflow_id)
        return refresh_context_session(app, state, service, *recording->workflow_id);
    return load_idle_context_session(app, state, service);
}

}
