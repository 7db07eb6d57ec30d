/*
 * Sends the vocabulary requests and supplies their canned answers. Reading goes through a
 * BackendContextService, while the changes share change_vocabulary, which sends one JSON request
 * and reduces a failure to its text. In mock-service mode the change paths are all given the same
 * canned object, so a change is answered but not remembered.
 */
#include "services/context_vocabulary.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "common/url_encoding.h"
#include "services/context_service.h"
#include "services/context_service_client.h"

namespace murmaline::services {

namespace {

VocabularyAnswer change_vocabulary(backend::BackendClient const& client, backend::HttpMethod method, std::string const& path, std::optional<Json> const& body)
{
    backend::JsonRequestOptions options;
    options.empty = backend::EmptyAnswer::EmptyObject;
    auto answer = backend::backend_json_request(client, method, path, body, options);
    if (!answer)
        return std::unexpected(answer.error().to_string());
    return std::move(*answer);
}

}

VocabularyAnswer get_me_context(backend::BackendClient const& client)
{
    // The service object holds its own copy of the client and lasts only for this call.
    BackendContextService service(client);
    return fetch_context_vocabulary(service);
}

VocabularyAnswer post_context_terms(backend::BackendClient const& client, std::vector<std::string> const& values, std::string const& kind)
{
    // Each inner pair begins with a string, so the braces build an object and not an array of
    // arrays.
    Json body = { { "kind", kind }, { "values", values } };
    return change_vocabulary(client, backend::HttpMethod::Post, context_terms_path, body);
}

VocabularyAnswer delete_context_term_request(backend::BackendClient const& client, std::string const& term_id)
{
    // As one encoded segment, "a/b" becomes "a%2Fb". Joined as it is, the slash would make the
    // request address a different path.
    auto segment = common::encode_path_segment(term_id, "invalid context term id");
    if (!segment)
        return std::unexpected(segment.error());
    return change_vocabulary(client, backend::HttpMethod::Delete, std::string(context_terms_path) + "/" + *segment, std::nullopt);
}

VocabularyAnswer post_context_term_status(backend::BackendClient const& client, std::vector<std::string> const& ids, std::string const& status)
{
    // Only the exact text accepts; anything else, "Accepted" included, rejects.
    char const* path = status == "accepted" ? context_terms_accept_path : context_terms_reject_path;
    Json body = { { "ids", ids } };
    return change_vocabulary(client, backend::HttpMethod::Post, path, body);
}

VocabularyAnswer put_context_settings(backend::BackendClient const& client, bool enabled, std::string const& mode)
{
    Json body = { { "enabled", enabled }, { "mode", mode } };
    return change_vocabulary(client, backend::HttpMethod::Put, context_settings_path, body);
}

Json canned_context_vocabulary()
{
    // Without a canned answer this falls back to an empty object, so callers have no error to
    // handle.
    return canned_context_answer(ContextMethod::Get, context_vocabulary_path, std::nullopt).value_or(Json::object());
}

void register_context_vocabulary_canned_answers(backend::CannedAnswers& answers)
{
    answers.add_json(backend::HttpMethod::Post, context_terms_path, canned_context_vocabulary());
    answers.add_json(backend::HttpMethod::Post, context_terms_accept_path, canned_context_vocabulary());
    answers.add_json(backend::HttpMethod::Post, context_terms_reject_path, canned_context_vocabulary());
    answers.add_json(backend::HttpMethod::Put, context_settings_path, canned_context_vocabulary());
    // A deletion carries the term id as its last segment, so the path is registered with "*" in
    // that place.
    answers.add_json(backend::HttpMethod::Delete, std::string(context_terms_path) + "/*", canned_context_vocabulary());
}

}
