#pragma once

// The dictation context session: the vocabulary the service may use to
// recognise one dictation better. Transient terms were detected by the
// service around the caret or typed in by the user for this recording;
// permanent terms come from the user's vocabulary. Outside a recording the
// session is the idle one ("idle", "ready").
//
// This file holds the records, their JSON forms and the pure decisions on
// them (term keys, merging a service answer, the term limit).

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::services {

struct DictationContextTerm {
    std::string id;
    std::string value;
    std::string kind = "term";
    // "detected", "manual" or "permanent".
    std::string source = "detected";
    // "proposed", "included" or "excluded".
    std::string status = "proposed";

    bool operator==(DictationContextTerm const&) const = default;
};

struct DictationContextSession {
    // The recording's workflow id, or "idle".
    std::string workflow_id;
    // "pending", "ready", "frozen", or whatever else the service sends.
    std::string status;
    bool enabled = false;
    // "automatic", "review" or "manual".
    std::string mode = "review";
    std::vector<DictationContextTerm> permanent_terms;
    std::vector<DictationContextTerm> transient_terms;

    bool operator==(DictationContextSession const&) const = default;
};

inline constexpr std::string_view idle_workflow_id = "idle";
// A session never holds more terms than this, permanent ones first.
inline constexpr size_t max_context_terms = 80;

// Two terms are the same term when their keys are equal: the value split at
// runs of Unicode white space, joined with single spaces, lower-cased.
std::string context_term_key(std::string_view value);
// The value split at runs of Unicode white space and joined with single
// spaces (so leading and trailing white space go); letter case is kept.
std::string collapse_context_white_space(std::string_view value);

// Field order for command answers; sorted keys for events and answers given
// "as a JSON value".
enum class KeyOrder { Declaration, Sorted };
OrderedJson to_json(DictationContextTerm const& term, KeyOrder order);
OrderedJson to_json(DictationContextSession const& session, KeyOrder order);

// Reads a service answer. Nothing when `workflow_id`, `status` or a term's
// `id` or `value` is missing, or any field has another type; fields the
// record does not name are ignored.
std::optional<DictationContextSession> parse_dictation_context_session(Json const& value);

// Cuts the permanent terms to the limit, then the transient terms to what
// the permanent ones leave.
void apply_context_term_limit(DictationContextSession& session);

// Merges a service answer into the session held now. Nothing when there is
// no session or it belongs to another workflow. The user's status choices of
// transient terms carry over by term key; manual terms that the service did
// not echo are kept (in the held session's order); then the limit applies.
std::optional<DictationContextSession> merge_context_answer(DictationContextSession const* held, DictationContextSession answer);

// The session opened for a new recording: "pending", no permanent terms,
// and, from an idle session, its `enabled`, `mode` and first manual terms.
DictationContextSession open_context_session(DictationContextSession const* held, std::string const& workflow_id);

}
