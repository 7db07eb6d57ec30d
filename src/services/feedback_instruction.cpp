#include "services/feedback_instruction.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "backend/status_reason.h"
#include "common/log.h"

namespace murmaline::services {

namespace {

constexpr char const* feedback_path = "/actions/feedback/generate-instruction";

Json optional_text(std::optional<std::string> const& text)
{
    return text ? Json(*text) : Json(nullptr);
}

}

std::expected<Json, backend::BackendError> generate_feedback_instruction(backend::BackendClient const& client, FeedbackCorrection const& correction, std::string const& workflow_id)
{
    auto request = backend::backend_post(client, client.base_url + feedback_path);
    backend::apply_backend_headers(request, client, workflow_id);
    backend::request_json_body(request, Json {
        { "corrected_text", optional_text(correction.corrected_text) },
        { "original_text_snippet", optional_text(correction.original_text_snippet) },
        { "user_correction_comment", correction.user_correction_comment },
    });
    auto sent = backend::backend_send(client, std::move(request));
    if (!sent)
        return std::unexpected(backend::backend_request_error(sent.error()));
    if (!sent->is_success()) {
        logging::error(logging::Target::Backend, "Backend generate_feedback_instruction failed status={} body_len={}",
            backend::status_with_reason(sent->status), sent->body.size());
        return std::unexpected(backend::backend_response_error(sent->status, sent->body, sent->headers));
    }
    auto decoded = backend::decode_json_body(sent->body);
    if (!decoded)
        return std::unexpected(backend::backend_request_error(decoded.error()));
    return std::move(*decoded);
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
