/*
 * Posts a user's correction as one JSON request and hands back the shared request helper's result
 * unchanged. The canned answer is registered under the same method and path constant as the real
 * request, so the two stay matched when the path changes.
 */
#include "services/feedback_instruction.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"

namespace murmaline::services {

namespace {

constexpr char const* feedback_path = "/actions/feedback/generate-instruction";

}

std::expected<Json, backend::BackendError> generate_feedback_instruction(backend::BackendClient const& client, FeedbackCorrection const& correction, std::string const& workflow_id)
{
    backend::JsonRequestOptions options;
    options.workflow_id = workflow_id;
    options.failure_log_name = "generate_feedback_instruction";
    options.logged_status = backend::LoggedStatus::CodeAndReason;
    // An absent snippet or corrected text keeps its key with a null value, so the body has the
    // same three keys for every correction.
    Json const body {
        { "corrected_text", common::json_or_null(correction.corrected_text) },
        { "original_text_snippet", common::json_or_null(correction.original_text_snippet) },
        { "user_correction_comment", correction.user_correction_comment },
    };
    return backend::backend_json_request(client, backend::HttpMethod::Post, feedback_path, body, options);
}

Json mock_feedback_instruction()
{
    return Json {
        { "mock", true },
        { "suggested_instruction_content", "Toujours orthographier les noms propres comme l'utilisateur l'indique." },
        { "suggested_instruction_title", "Orthographe noms propres" },
    };
}

void register_feedback_canned_answers(backend::CannedAnswers& answers)
{
    answers.add_json(backend::HttpMethod::Post, feedback_path, mock_feedback_instruction());
}

}
