/*
 * Posts a text action through the backend's JSON request helper, and registers a canned answer for
 * the same method and path. The canned answer repeats the profile id and the text it finds in the
 * request.
 */
#include "text_actions/text_action_request.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"

namespace murmaline::text_actions {

std::expected<Json, backend::BackendError> post_text_action(backend::BackendClient const& client, std::string const& text, uint64_t profile_id, std::string const& workflow_id)
{
    Json body { { "profile_id", profile_id }, { "text", text } };
    backend::JsonRequestOptions options;
    options.workflow_id = workflow_id;
    // Set in the options of this one request, so the client's default stays as it is for others.
    options.timeout = text_action_timeout;
    return backend::backend_json_request(client, backend::HttpMethod::Post, "/actions/text", body, options);
}

Json mock_text_action_answer(uint64_t profile_id, std::string const& text)
{
    return Json { { "mock", true }, { "profile_id", profile_id }, { "result", "Mock text action" }, { "text", text } };
}

void register_text_action_canned_answers(backend::CannedAnswers& answers)
{
    answers.add(backend::HttpMethod::Post, "/actions/text", [](backend::CannedRequest const& request) {
        Json const* body = request.json_body ? &*request.json_body : nullptr;
        // A missing body or an unusable member gives 0 here and an empty text below, so the
        // handler has an answer for such requests too.
        uint64_t profile_id = body ? common::json_member_u64(*body, "profile_id").value_or(0) : 0;
        std::string text = body ? common::json_member_string(*body, "text").value_or("") : "";
        return backend::CannedAnswer::json(mock_text_action_answer(profile_id, text));
    });
}

}
