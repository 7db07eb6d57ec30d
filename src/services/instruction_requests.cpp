#include "services/instruction_requests.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"

#include <charconv>

namespace murmaline::services {

using backend::BackendClient;
using backend::EmptyAnswer;
using backend::HttpMethod;

namespace {

constexpr std::string_view templates_path = "/me/instruction-templates";
constexpr std::string_view settings_path = "/me/instruction-settings";

using backend::AnswerShape;

// Filled by position in the calls below, so the order of the members matters. The defaults suit a
// call that takes JSON of any shape and refuses an empty answer; a call names the last two only to
// differ.
struct Endpoint {
    HttpMethod method;
    std::string path;
    // Names the operation in the log line of a failure status.
    std::string_view log_name;
    AnswerShape shape = AnswerShape::Any;
    EmptyAnswer empty = EmptyAnswer::Refused;
};

// Without a body argument none is passed on, as for GET and DELETE. An absent body is different
// from a JSON null, which would be a body.
InstructionAnswer request(BackendClient const& client, Endpoint const& endpoint, std::optional<Json> const& body = std::nullopt)
{
    backend::JsonRequestOptions options;
    options.empty = endpoint.empty;
    options.shape = endpoint.shape;
    options.failure_log_name = endpoint.log_name;
    options.logged_status = backend::LoggedStatus::CodeAndReason;
    return backend::backend_json_request(client, endpoint.method, endpoint.path, body, options);
}

// A decimal id is always one clean path segment.
std::string template_path(uint64_t template_id)
{
    return std::string(templates_path) + "/" + std::to_string(template_id);
}

// Two kinds of failure end in one text: the request's own error, or an answer that arrived but
// does not read as settings.
std::expected<InstructionSettings, std::string> read_settings_answer(InstructionAnswer const& answer)
{
    if (!answer)
        return std::unexpected(answer.error().text());
    return read_instruction_settings(*answer);
}

// The id in the last segment of a canned request's path, as the number it
// names when it is one.
Json canned_template_id(std::string_view path)
{
    // For "/me/instruction-templates/42" the segment is "42". In a path without a slash rfind
    // gives npos, which wraps to 0 when 1 is added, so the whole path is the segment.
    auto segment = path.substr(path.rfind('/') + 1);
    uint64_t id = 0;
    auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), id);
    // Both checks are needed, since from_chars stops quietly at the first non-digit: "42a" parses
    // as 42 but ends early, so it is returned as the string "42a". Empty or overflowing segments
    // set the error and stay strings too.
    if (error == std::errc() && end == segment.data() + segment.size())
        return id;
    return std::string(segment);
}

}

InstructionAnswer list_instruction_templates(BackendClient const& client)
{
    return request(client, { HttpMethod::Get, std::string(templates_path), "list_instruction_templates", AnswerShape::Array });
}

InstructionAnswer create_instruction_template(BackendClient const& client, std::string const& name, std::string const& scope, std::string const& content)
{
    Json body { { "content", content }, { "name", name }, { "scope", scope } };
    return request(client, { HttpMethod::Post, std::string(templates_path), "create_instruction_template" }, body);
}

InstructionAnswer update_instruction_template(BackendClient const& client, uint64_t template_id, std::optional<std::string> const& name,
    std::optional<std::string> const& scope, std::optional<std::string> const& content)
{
    Json body { { "content", common::json_or_null(content) }, { "name", common::json_or_null(name) }, { "scope", common::json_or_null(scope) } };
    return request(client, { HttpMethod::Put, template_path(template_id), "update_instruction_template", AnswerShape::Any, EmptyAnswer::EmptyObject }, body);
}

InstructionAnswer delete_instruction_template(BackendClient const& client, uint64_t template_id)
{
    return request(client, { HttpMethod::Delete, template_path(template_id), "delete_instruction_template", AnswerShape::Any, EmptyAnswer::EmptyObject });
}

std::expected<InstructionSettings, std::string> get_service_instruction_settings(BackendClient const& client)
{
    return read_settings_answer(request(client, { HttpMethod::Get, std::string(settings_path), "get_instruction_settings" }));
}

std::expected<InstructionSettings, std::string> put_instruction_settings(BackendClient const& client, InstructionSettings const& settings)
{
    // The result is read from the service's answer, not copied from the argument, so callers see
    // any change the service made.
    return read_settings_answer(request(client, { HttpMethod::Put, std::string(settings_path), "set_instruction_settings" }, instruction_settings_body(settings)));
}

Json mock_created_instruction_template()
{
    return Json { { "id", 1 }, { "mock", true } };
}

Json mock_updated_instruction_template(uint64_t template_id)
{
    return Json { { "id", template_id }, { "mock", true } };
}

Json mock_deleted_instruction_template(uint64_t template_id)
{
    return Json { { "id", template_id }, { "mock", true }, { "status", "inactive" } };
}

void register_instruction_canned_answers(backend::CannedAnswers& answers)
{
    std::string const templates(templates_path);
    // Matches the paths template_path builds, one segment below the list.
    std::string const one_template = templates + "/*";
    answers.add_json(HttpMethod::Get, templates, Json::array());
    answers.add_json(HttpMethod::Post, templates, mock_created_instruction_template());
    // Computed for each request because the answer repeats the id from the path; the POST answer
    // above is the same each time and can be fixed.
    answers.add(HttpMethod::Put, one_template, [](backend::CannedRequest const& request) {
        return backend::CannedAnswer::json({ { "id", canned_template_id(request.path) }, { "mock", true } });
    });
    answers.add(HttpMethod::Delete, one_template, [](backend::CannedRequest const& request) {
        return backend::CannedAnswer::json({ { "id", canned_template_id(request.path) }, { "mock", true }, { "status", "inactive" } });
    });
    answers.add_json(HttpMethod::Get, std::string(settings_path), instruction_settings_body({}));
    answers.add(HttpMethod::Put, std::string(settings_path), [](backend::CannedRequest const& request) {
        // A missing body or one that does not read as settings is answered with default settings,
        // not with an error.
        InstructionSettings settings;
        if (request.json_body)
            settings = read_instruction_settings(*request.json_body).value_or(InstructionSettings {});
        return backend::CannedAnswer::json(instruction_settings_body(settings));
    });
}

}
