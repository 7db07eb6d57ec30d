#pragma once

// The service's suggestion of an instruction from a correction the user
// made: POST {base}/actions/feedback/generate-instruction with the original
// snippet, the corrected text and the user's comment, answered with the
// service's JSON (a title and a content).

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <expected>
#include <optional>
#include <string>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

struct FeedbackCorrection {
    std::optional<std::string> original_text_snippet;
    std::optional<std::string> corrected_text;
    std::string user_correction_comment;
};

// Absent values are sent as null; nothing is trimmed or checked. A status
// outside 200..299 logs "Backend generate_feedback_instruction failed …"
// before it becomes a "backend_response" error; a transport failure, a
// time-out or a 2xx body that is not JSON is a "request_error".
std::expected<Json, backend::BackendError> generate_feedback_instruction(backend::BackendClient const& client, FeedbackCorrection const& correction, std::string const& workflow_id);

Json mock_feedback_instruction();

void register_feedback_canned_answers(backend::CannedAnswers& answers);

}
