#pragma once

// The service endpoints of instruction templates and settings. Each request
// carries the client's authentication and device headers, no workflow id and
// the client's time-out. A status outside 200..299 logs "Backend <operation>
// failed status=<code and reason> body_len=<bytes>" before it becomes the
// error.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"
#include "services/instruction_settings.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

using InstructionAnswer = std::expected<Json, backend::BackendError>;

// GET {base}/me/instruction-templates; the answer must be a JSON array.
InstructionAnswer list_instruction_templates(backend::BackendClient const& client);
// POST {base}/me/instruction-templates with {content, name, scope}.
InstructionAnswer create_instruction_template(backend::BackendClient const& client, std::string const& name, std::string const& scope, std::string const& content);
// PUT {base}/me/instruction-templates/{id} with all three members, an absent
// one as null. An empty answer counts as {}.
InstructionAnswer update_instruction_template(backend::BackendClient const& client, uint64_t template_id, std::optional<std::string> const& name,
    std::optional<std::string> const& scope, std::optional<std::string> const& content);
// DELETE {base}/me/instruction-templates/{id}. An empty answer counts as {}.
InstructionAnswer delete_instruction_template(backend::BackendClient const& client, uint64_t template_id);

// The settings as the service holds them (GET {base}/me/instruction-settings)
// and as it stores them after a PUT of `settings`. The error is the command's
// error text: the BackendError text, or the reader's text for an answer of
// another shape.
std::expected<InstructionSettings, std::string> get_service_instruction_settings(backend::BackendClient const& client);
std::expected<InstructionSettings, std::string> put_instruction_settings(backend::BackendClient const& client, InstructionSettings const& settings);

// The answers of mock-service mode.
Json mock_created_instruction_template();
Json mock_updated_instruction_template(uint64_t template_id);
Json mock_deleted_instruction_template(uint64_t template_id);

// Mock-service mode: templates [], create, update and delete as above,
// settings unset for the GET and echoed for the PUT.
void register_instruction_canned_answers(backend::CannedAnswers& answers);

}
