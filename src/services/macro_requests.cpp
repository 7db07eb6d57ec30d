/*
 * Builds the macro requests, and the answers given in their place in mock mode. The body builders
 * turn the structs into JSON, and the request functions hand that to the shared JSON request
 * helper with the client, method and path. The requests and the canned transport take their paths
 * from the same two constants, so a changed path reaches both. Nothing is kept between calls.
 */
#include "services/macro_requests.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"

#include <charconv>

namespace murmaline::services {

using backend::BackendClient;
using backend::EmptyAnswer;
using backend::HttpMethod;

namespace {

constexpr std::string_view macros_path = "/me/macros";
constexpr std::string_view suggest_path = "/me/macros/suggest";

// A decimal id, minus sign included, is always one clean path segment.
std::string macro_path(int64_t macro_id)
{
    return std::string(macros_path) + "/" + std::to_string(macro_id);
}

// For update and delete, whose success may come without a body. The other options keep their
// defaults.
backend::JsonRequestOptions empty_answer_is_object()
{
    backend::JsonRequestOptions options;
    options.empty = EmptyAnswer::EmptyObject;
    return options;
}

// The id in the last segment of a canned request's path, as the number it
// names when it is one.
Json canned_macro_id(std::string_view path)
{
    // For "/me/macros/42" the last slash is at index 10, so the segment is "42". Without a slash,
    // rfind gives npos, adding 1 wraps to 0, and the whole path is the segment.
    auto segment = path.substr(path.rfind('/') + 1);
    int64_t id = 0;
    auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), id);
    // The parse must also reach the end of the segment: "12a" reads as 12 but stops early and
    // stays text. An empty segment or a number too large for 64 bits sets the error and stays text
    // as well.
    if (error == std::errc() && end == segment.data() + segment.size())
        return id;
    return std::string(segment);
}

}

Json new_macro_body(NewDictationMacro const& macro)
{
    return Json { { "content", macro.content }, { "enabled", macro.enabled }, { "name", macro.name }, { "triggers", macro.triggers } };
}

Json macro_changes_body(DictationMacroChanges const& changes)
{
    // Starting from an object makes an update without changes send {}; a default-constructed value
    // would be null.
    Json body = Json::object();
    if (changes.content)
        body["content"] = *changes.content;
    // This tests whether a value was given, not what it is, so a given false is still sent and can
    // disable the macro.
    if (changes.enabled)
        body["enabled"] = *changes.enabled;
    if (changes.name)
        body["name"] = *changes.name;
    if (changes.triggers)
        body["triggers"] = *changes.triggers;
    return body;
}

MacroAnswer list_dictation_macros(BackendClient const& client)
{
    return backend::backend_json_request(client, HttpMethod::Get, macros_path);
}

MacroAnswer create_dictation_macro(BackendClient const& client, NewDictationMacro const& macro)
{
    return backend::backend_json_request(client, HttpMethod::Post, macros_path, new_macro_body(macro));
}

MacroAnswer update_dictation_macro(BackendClient const& client, int64_t macro_id, DictationMacroChanges const& changes)
{
    return backend::backend_json_request(client, HttpMethod::Put, macro_path(macro_id), macro_changes_body(changes), empty_answer_is_object());
}

MacroAnswer delete_dictation_macro(BackendClient const& client, int64_t macro_id)
{
    return backend::backend_json_request(client, HttpMethod::Delete, macro_path(macro_id), std::nullopt, empty_answer_is_object());
}

MacroAnswer suggest_dictation_macro(BackendClient const& client, std::string const& text)
{
    return backend::backend_json_request(client, HttpMethod::Post, suggest_path, Json { { "text", text } });
}

Json mock_created_dictation_macro()
{
    return Json { { "id", 1 }, { "mock", true } };
}

Json mock_updated_dictation_macro(int64_t macro_id)
{
    return Json { { "id", macro_id }, { "mock", true } };
}

Json mock_deleted_dictation_macro(int64_t macro_id)
{
    return Json { { "id", macro_id }, { "mock", true }, { "status", "deleted" } };
}

Json mock_suggested_dictation_macro(std::string const& text)
{
    return Json { { "content", text }, { "name", "Modèle" }, { "source", "fallback" }, { "triggers", Json::array({ "modèle" }) }, { "variables", Json::array() } };
}

void register_macro_canned_answers(backend::CannedAnswers& answers)
{
    std::string const macros(macros_path);
    // The pattern is registered for PUT and DELETE only, so it does not compete with the suggest
    // path, which is a POST under the same prefix.
    std::string const one_macro = macros + "/*";
    answers.add_json(HttpMethod::Get, macros, Json::array());
    answers.add_json(HttpMethod::Post, macros, mock_created_dictation_macro());
    answers.add(HttpMethod::Put, one_macro, [](backend::CannedRequest const& request) {
        // Built here because the mock function takes a number while this id may be text. The
        // members must be kept the same as in mock_updated_dictation_macro; the delete answer
        // below has the same tie to its own mock function.
        return backend::CannedAnswer::json({ { "id", canned_macro_id(request.path) }, { "mock", true } });
    });
    answers.add(HttpMethod::Delete, one_macro, [](backend::CannedRequest const& request) {
        return backend::CannedAnswer::json({ { "id", canned_macro_id(request.path) }, { "mock", true }, { "status", "deleted" } });
    });
    answers.add(HttpMethod::Post, std::string(suggest_path), [](backend::CannedRequest const& request) {
        std::string text;
        // A request without a body, or without a text member, gets a suggestion with empty
        // content.
        if (request.json_body)
            text = common::json_member_string(*request.json_body, "text").value_or("");
        return backend::CannedAnswer::json(mock_suggested_dictation_macro(text));
    });
}

}
