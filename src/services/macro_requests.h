#pragma once

// The service endpoints of dictation macros. The service owns the macros;
// these requests relay the front end's changes and pass the answers on
// unchanged. Each request carries the client's authentication and device
// headers, no workflow id and the client's time-out.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

using MacroAnswer = std::expected<Json, backend::BackendError>;

struct NewDictationMacro {
    std::string name;
    std::vector<std::string> triggers;
    std::string content;
    bool enabled = true;
};

// The members to change; the service keeps the others.
struct DictationMacroChanges {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> triggers;
    std::optional<std::string> content;
    std::optional<bool> enabled;
};

// The request bodies (keys sorted): create has all four members, update only
// the given ones.
Json new_macro_body(NewDictationMacro const& macro);
Json macro_changes_body(DictationMacroChanges const& changes);

// GET {base}/me/macros.
MacroAnswer list_dictation_macros(backend::BackendClient const& client);
// POST {base}/me/macros.
MacroAnswer create_dictation_macro(backend::BackendClient const& client, NewDictationMacro const& macro);
// PUT {base}/me/macros/{id}; an empty answer counts as {}.
MacroAnswer update_dictation_macro(backend::BackendClient const& client, int64_t macro_id, DictationMacroChanges const& changes);
// DELETE {base}/me/macros/{id}; an empty answer counts as {}.
MacroAnswer delete_dictation_macro(backend::BackendClient const& client, int64_t macro_id);
// POST {base}/me/macros/suggest with {text}.
MacroAnswer suggest_dictation_macro(backend::BackendClient const& client, std::string const& text);

// The answers of mock-service mode.
Json mock_created_dictation_macro();
Json mock_updated_dictation_macro(int64_t macro_id);
Json mock_deleted_dictation_macro(int64_t macro_id);
Json mock_suggested_dictation_macro(std::string const& text);

// The same answers for the canned transport; the list is [].
void register_macro_canned_answers(backend::CannedAnswers& answers);

}
