/*
 * Reads and replaces the one shared session pointer in the app state. Readers take the pointer and
 * work on the session it refers to, while writers build a new session inside `with`, store it and
 * return a value that is published after the lambda has ended. Changes made for a given workflow
 * first compare its id with the held one, so a late call for an earlier recording changes nothing.
 * For a recording, reset_context_session has to run before parse_context_session, which merges
 * only into a held session of the same workflow.
 */
#include "services/context_session_slot.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"

#include <memory>
#include <set>

namespace murmaline::services {

namespace {

using SessionPointer = std::shared_ptr<DictationContextSession>;

// Sessions in the slot are never changed in place: every change stores a new
// one, so a copy taken under the lock stays valid after it.
SessionPointer held_session(lib::AppState& state)
{
    return state.dictation_context_session.get();
}

// Answers by value, so a caller can change its copy without touching the session that others may
// still be reading.
std::optional<DictationContextSession> copy_of(SessionPointer const& session)
{
    if (!session)
        return std::nullopt;
    return *session;
}

}

void publish_dictation_context_session(lib::AppHandle const& app, DictationContextSession const* session)
{
    app.emit_all("dictation_context_session", session ? to_json(*session, KeyOrder::Sorted) : OrderedJson(nullptr));
}

std::optional<DictationContextSession> current_context_session(lib::AppState& state)
{
    return copy_of(held_session(state));
}

std::optional<DictationContextSession> parse_context_session(lib::AppHandle const& app, lib::AppState& state, Json const& answer)
{
    auto parsed = parse_dictation_context_session(answer);
    if (!parsed)
        return std::nullopt;
    // Reading the held session, merging and storing form one locked step. If they were split, a
    // term status set in between would be overwritten by a merge based on the older session.
    auto merged = state.dictation_context_session.with([&](SessionPointer& slot) -> std::optional<DictationContextSession> {
        auto result = merge_context_answer(slot.get(), std::move(*parsed));
        if (result)
            slot = std::make_shared<DictationContextSession>(*result);
        return result;
    });
    if (merged)
        publish_dictation_context_session(app, &*merged);
    return merged;
}

void reset_context_session(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id)
{
    auto opened = state.dictation_context_session.with([&](SessionPointer& slot) {
        // The previous session is read before it is replaced, because the idle settings and manual
        // terms come from it. There is no id check here: a new recording takes the slot from
        // whatever held it.
        auto session = open_context_session(slot.get(), workflow_id);
        slot = std::make_shared<DictationContextSession>(session);
        return session;
    });
    publish_dictation_context_session(app, &opened);
}

void clear_context_session_for_workflow(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id)
{
    bool cleared = state.dictation_context_session.with([&](SessionPointer& slot) {
        // A late clear for a finished recording must not remove the session of the next one. The
        // result also keeps null from being published when nothing was removed.
        if (!slot || slot->workflow_id != workflow_id)
            return false;
        slot.reset();
        return true;
    });
    if (cleared)
        publish_dictation_context_session(app, nullptr);
}

std::vector<std::string> context_values_to_freeze(lib::AppState& state, std::string const& workflow_id)
{
    std::vector<std::string> values;
    // The pointer is taken once, so the id check and the loop see the same session even if the
    // slot is replaced meanwhile. With "A" included, "B" proposed and "C" included, the answer is
    // "A", "C".
    auto session = held_session(state);
    if (!session || session->workflow_id != workflow_id)
        return values;
    for (auto const& term : session->transient_terms)
        if (term.status == "included")
            values.push_back(term.value);
    return values;
}

void mark_context_session_frozen(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id)
{
    auto frozen = state.dictation_context_session.with([&](SessionPointer& slot) -> std::optional<DictationContextSession> {
        if (!slot || slot->workflow_id != workflow_id)
            return std::nullopt;
        // The change is made on a copy, so a holder of the old pointer keeps seeing the old
        // status.
        auto session = *slot;
        session.status = "frozen";
        slot = std::make_shared<DictationContextSession>(session);
        return session;
    });
    if (frozen)
        publish_dictation_context_session(app, &*frozen);
}

DictationContextSession store_idle_context_session(lib::AppHandle const& app, lib::AppState& state, DictationContextSession idle)
{
    auto answer = state.dictation_context_session.with([&](SessionPointer& slot) {
        // Checked under the lock, because a recording may have opened its session while the
        // vocabulary for this idle one was being requested.
        if (slot && slot->workflow_id != idle_workflow_id)
            return *slot;
        slot = std::make_shared<DictationContextSession>(idle);
        return idle;
    });
    if (answer.workflow_id == idle_workflow_id)
        publish_dictation_context_session(app, &answer);
    return answer;
}

std::vector<DictationContextTerm> idle_transient_terms(lib::AppState& state)
{
    auto session = held_session(state);
    if (!session || session->workflow_id != idle_workflow_id)
        return {};
    return session->transient_terms;
}

std::expected<DictationContextSession, std::string> set_dictation_context_term_status(lib::AppHandle const& app, lib::AppState& state,
    std::vector<std::string> const& ids, std::string const& status)
{
    if (status != "included" && status != "proposed" && status != "excluded")
        return std::unexpected("invalid dictation context term status");
    // Ids that match no transient term are ignored, and the call still stores, publishes and
    // succeeds. Permanent terms are not searched.
    std::set<std::string> wanted(ids.begin(), ids.end());
    auto updated = state.dictation_context_session.with([&](SessionPointer& slot) -> std::optional<DictationContextSession> {
        if (!slot)
            return std::nullopt;
        auto session = *slot;
        for (auto& term : session.transient_terms)
            if (wanted.contains(term.id))
                term.status = status;
        slot = std::make_shared<DictationContextSession>(session);
        return session;
    });
    if (!updated)
        return std::unexpected("no active dictation context session");
    publish_dictation_context_session(app, &*updated);
    return *updated;
}

}
