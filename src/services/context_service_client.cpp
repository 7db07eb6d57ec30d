/*
 * Connects the context port to the backend. BackendContextService translates a port call into a
 * backend JSON request and flattens its error to text, while the canned answers are registered
 * with the transport for mock mode, using the same answer table as canned_context_answer.
 */
#include "services/context_service_client.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "common/text.h"
#include "lib/app_state.h"

namespace murmaline::services {

namespace {

backend::HttpMethod http_method(ContextMethod method)
{
    switch (method) {
    case ContextMethod::Get:
        return backend::HttpMethod::Get;
    case ContextMethod::Post:
        return backend::HttpMethod::Post;
    case ContextMethod::Put:
        return backend::HttpMethod::Put;
    case ContextMethod::Delete:
        return backend::HttpMethod::Delete;
    }
    // Reached only by a value outside the four enumerators.
    return backend::HttpMethod::Get;
}

// Header names are compared without regard to case, as HTTP requires; the first match wins.
std::optional<std::string> workflow_header(std::vector<backend::HttpHeader> const& headers)
{
    for (auto const& header : headers)
        if (common::iequals_ascii(header.name, "x-workflow-id"))
            return header.value;
    return std::nullopt;
}

}

std::expected<Json, std::string> BackendContextService::request(ContextMethod method, std::string const& path,
    std::optional<std::string> const& workflow_id, std::optional<Json> const& body)
{
    backend::JsonRequestOptions options;
    options.workflow_id = workflow_id;
    auto answer = backend::backend_json_request(m_client, http_method(method), path, body, options);
    if (!answer)
        return std::unexpected(answer.error().to_string());
    return std::move(*answer);
}

// Each call builds a new service around its own cloned client.
std::shared_ptr<ContextService> context_service_for(lib::AppState& state)
{
    return std::make_shared<BackendContextService>(backend::clone_backend_client(state));
}

void register_context_canned_answers(backend::CannedAnswers& answers)
{
    for (auto method : { ContextMethod::Get, ContextMethod::Post, ContextMethod::Put, ContextMethod::Delete }) {
        for (auto const* path : { context_begin_path, context_session_path, context_complete_path, document_memory_lookup_path,
                 document_memory_refresh_path, context_vocabulary_path }) {
            // Whether an answer exists does not depend on the workflow id, so probing without one
            // is enough. Of the 24 combinations 9 are registered: four for the session, one for
            // the vocabulary and four POSTs.
            if (!canned_context_answer(method, path, std::nullopt))
                continue;
            // The answer is computed anew for each request so that the session can echo that
            // request's workflow id.
            answers.add(http_method(method), path, [method, path = std::string(path)](backend::CannedRequest const& request) {
                auto answer = canned_context_answer(method, path, workflow_header(request.headers));
                return backend::CannedAnswer::json(answer.value_or(Json::object()));
            });
        }
    }
}

}
