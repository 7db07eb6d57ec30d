/*
 * Reads, writes and combines context sessions as plain values, without touching the slot, its lock
 * or the event. A service answer is first parsed, which takes it whole or refuses it, and then
 * merged, which lays the held session's term statuses and manual terms over it and applies the
 * term limit. Terms are matched by context_term_key and not by id, so the same text counts as one
 * term whatever its case or spacing. A recording's session starts from the idle one through
 * open_context_session.
 */
#include "services/dictation_context_session.h"

#include "common/text.h"

#include <glib.h>

#include <map>
#include <memory>
#include <set>

namespace murmaline::services {

namespace {

// Unicode White_Space: what GLib calls space, plus the vertical tab and
// NEXT LINE, which it counts as controls.
bool is_white_space(gunichar c)
{
    return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

std::string lower_case(std::string const& text)
{
    // GLib expects valid UTF-8 here, which collapse_context_white_space has already ensured for
    // the one caller. The pointer frees GLib's buffer once the text has been copied.
    std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), &g_free);
    return lowered ? std::string(lowered.get()) : text;
}

// A text member: absent gives `fallback`, another type refuses the record.
bool read_text(Json const& object, char const* key, std::string& out, bool required)
{
    auto const* member = common::json_member(object, key);
    if (!member)
        return !required;
    if (!member->is_string())
        return false;
    out = member->get<std::string>();
    return true;
}

std::optional<DictationContextTerm> parse_term(Json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    DictationContextTerm term;
    // Only the id and the value are required. The other three keep the values a new term starts
    // with when they are absent.
    bool ok = read_text(value, "id", term.id, true) && read_text(value, "value", term.value, true)
        && read_text(value, "kind", term.kind, false) && read_text(value, "source", term.source, false)
        && read_text(value, "status", term.status, false);
    if (!ok)
        return std::nullopt;
    return term;
}

bool read_terms(Json const& object, char const* key, std::vector<DictationContextTerm>& out)
{
    auto const* member = common::json_member(object, key);
    if (!member)
        return true;
    if (!member->is_array())
        return false;
    for (auto const& item : *member) {
        auto term = parse_term(item);
        // One unreadable term refuses the whole list, and with it the session. `out` may already
        // hold earlier terms by then, but the caller discards them.
        if (!term)
            return false;
        out.push_back(std::move(*term));
    }
    return true;
}

OrderedJson terms_json(std::vector<DictationContextTerm> const& terms, KeyOrder order)
{
    OrderedJson list = OrderedJson::array();
    for (auto const& term : terms)
        list.push_back(to_json(term, order));
    return list;
}

}

std::string collapse_context_white_space(std::string_view value)
{
    // The cursor functions below assume valid UTF-8 and could step past the end on a cut-off
    // sequence, so the loop runs over a repaired copy.
    std::string text = common::utf8_lossy(value);
    std::string joined;
    bool in_word = false;
    for (char const* cursor = text.c_str(); *cursor; cursor = g_utf8_next_char(cursor)) {
        gunichar c = g_utf8_get_char(cursor);
        if (is_white_space(c)) {
            in_word = false;
            continue;
        }
        // The space is added only when a further word begins, so white space at either end leaves
        // nothing behind. For "  Foo \t Bar ", "Foo" is copied, the gap only ends the word, and
        // the space goes in before "Bar", giving "Foo Bar".
        if (!in_word && !joined.empty())
            joined.push_back(' ');
        in_word = true;
        joined.append(cursor, static_cast<size_t>(g_utf8_next_char(cursor) - cursor));
    }
    return joined;
}

std::string context_term_key(std::string_view value)
{
    return lower_case(collapse_context_white_space(value));
}

OrderedJson to_json(DictationContextTerm const& term, KeyOrder order)
{
    OrderedJson json = OrderedJson::object();
    // OrderedJson keeps the order of insertion, so the order of these lines is the order of the
    // output. A new field has to be added to both branches, at its alphabetical place in the
    // second.
    if (order == KeyOrder::Declaration) {
        json["id"] = term.id;
        json["value"] = term.value;
        json["kind"] = term.kind;
        json["source"] = term.source;
        json["status"] = term.status;
    } else {
        json["id"] = term.id;
        json["kind"] = term.kind;
        json["source"] = term.source;
        json["status"] = term.status;
        json["value"] = term.value;
    }
    return json;
}

OrderedJson to_json(DictationContextSession const& session, KeyOrder order)
{
    OrderedJson json = OrderedJson::object();
    if (order == KeyOrder::Declaration) {
        json["workflow_id"] = session.workflow_id;
        json["status"] = session.status;
        json["enabled"] = session.enabled;
        json["mode"] = session.mode;
        // The order is passed down, so the terms inside the session follow the same key order.
        json["permanent_terms"] = terms_json(session.permanent_terms, order);
        json["transient_terms"] = terms_json(session.transient_terms, order);
    } else {
        json["enabled"] = session.enabled;
        json["mode"] = session.mode;
        json["permanent_terms"] = terms_json(session.permanent_terms, order);
        json["status"] = session.status;
        json["transient_terms"] = terms_json(session.transient_terms, order);
        json["workflow_id"] = session.workflow_id;
    }
    return json;
}

std::optional<DictationContextSession> parse_dictation_context_session(Json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    DictationContextSession session;
    if (!read_text(value, "workflow_id", session.workflow_id, true) || !read_text(value, "status", session.status, true))
        return std::nullopt;
    if (auto const* enabled = common::json_member(value, "enabled")) {
        if (!enabled->is_boolean())
            return std::nullopt;
        session.enabled = enabled->get<bool>();
    }
    if (!read_text(value, "mode", session.mode, false) || !read_terms(value, "permanent_terms", session.permanent_terms)
        || !read_terms(value, "transient_terms", session.transient_terms))
        return std::nullopt;
    return session;
}

void apply_context_term_limit(DictationContextSession& session)
{
    // Permanent terms take their room first. With the limit of 80, 70 permanent and 15 transient
    // terms leave room for 10, so the last 5 transient ones go. Cutting the permanent list first
    // also keeps the unsigned subtraction below from wrapping round.
    if (session.permanent_terms.size() > max_context_terms)
        session.permanent_terms.resize(max_context_terms);
    size_t room = max_context_terms - session.permanent_terms.size();
    if (session.transient_terms.size() > room)
        session.transient_terms.resize(room);
}

std::optional<DictationContextSession> merge_context_answer(DictationContextSession const* held, DictationContextSession answer)
{
    if (!held || held->workflow_id != answer.workflow_id)
        return std::nullopt;
    // Statuses set in the held session outlast a refresh: if "Foo Bar" is excluded there and the
    // answer brings "foo bar" as proposed, it becomes excluded. When two held terms share a key,
    // the later status counts.
    std::map<std::string, std::string> chosen;
    for (auto const& term : held->transient_terms)
        chosen[context_term_key(term.value)] = term.status;
    std::set<std::string> answered;
    for (auto& term : answer.transient_terms) {
        std::string key = context_term_key(term.value);
        if (auto it = chosen.find(key); it != chosen.end())
            term.status = it->second;
        answered.insert(std::move(key));
    }
    for (auto const& term : held->transient_terms) {
        // Manual terms the answer does not repeat are kept, since they would otherwise vanish with
        // each refresh. Held terms from other sources stay only if the answer has them.
        if (term.source == "manual" && !answered.contains(context_term_key(term.value)))
            answer.transient_terms.push_back(term);
    }
    // Done last so that the added manual terms are counted too. They stand at the end and are
    // therefore the first to be cut.
    apply_context_term_limit(answer);
    return answer;
}

DictationContextSession open_context_session(DictationContextSession const* held, std::string const& workflow_id)
{
    DictationContextSession session;
    session.workflow_id = workflow_id;
    session.status = "pending";
    // Only the idle session hands anything over; settings and terms of an earlier recording do not
    // reach the next one.
    if (held && held->workflow_id == idle_workflow_id) {
        session.enabled = held->enabled;
        session.mode = held->mode;
        for (auto const& term : held->transient_terms) {
            // Only manual terms count towards the limit here. The new session has no permanent
            // terms yet, so transient ones may fill all of it until a merge applies the shared
            // limit.
            if (session.transient_terms.size() == max_context_terms)
                break;
            if (term.source == "manual")
                session.transient_terms.push_back(term);
        }
    }
    return session;
}

}
