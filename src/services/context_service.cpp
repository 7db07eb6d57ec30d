/*
 * Builds the context requests on top of the single request function of the service port, and
 * supplies the fixed answers for the same endpoints. The helpers add only method, path, workflow
 * id and body; the answer or error text comes back as the port gave it, so callers interpret the
 * JSON themselves.
 */
#include "services/context_service.h"

namespace murmaline::services {

std::expected<Json, std::string> begin_context_prefetch(ContextService& service, std::string const& workflow_id,
    std::string const& mode, std::optional<uint64_t> profile_id)
{
    Json body = Json::object();
    // Without a profile the key is still sent, with null as its value.
    body["profile_id"] = common::json_or_null(profile_id);
    body["recording_mode"] = mode;
    return service.request(ContextMethod::Post, context_begin_path, workflow_id, body);
}

std::expected<Json, std::string> fetch_context_session(ContextService& service, std::string const& workflow_id)
{
    return service.request(ContextMethod::Get, context_session_path, workflow_id, std::nullopt);
}

std::expected<Json, std::string> put_context_session_values(ContextService& service, std::string const& workflow_id,
    std::vector<std::string> const& values)
{
    Json body = Json::object();
    // An empty list is sent as "values": [], so freezing with no included terms is still a
    // complete request.
    body["values"] = values;
    return service.request(ContextMethod::Put, context_session_path, workflow_id, body);
}

std::expected<Json, std::string> delete_context_session(ContextService& service, std::string const& workflow_id)
{
    return service.request(ContextMethod::Delete, context_session_path, workflow_id, std::nullopt);
}

std::expected<Json, std::string> fetch_context_vocabulary(ContextService& service)
{
    // The vocabulary belongs to the user and not to a recording, hence no workflow id.
    return service.request(ContextMethod::Get, context_vocabulary_path, std::nullopt, std::nullopt);
}

// Paths are compared exactly, and the method counts as well: a PUT to the vocabulary path or a GET
// of the begin path yields nothing, just as an unknown path does.
std::optional<Json> canned_context_answer(ContextMethod method, std::string const& path, std::optional<std::string> const& workflow_id)
{
    if (path == context_session_path) {
        // PUT and DELETE share the session's path with GET, so they must be answered here before
        // the full session is built.
        if (method != ContextMethod::Get)
            return Json::object();
        // A request without a workflow id is echoed as an empty string, which keeps the field a
        // string.
        return Json {
            { "workflow_id", workflow_id.value_or("") },
            { "status", "ready" },
            { "enabled", false },
            { "mode", "review" },
            { "permanent_terms", Json::array() },
            { "transient_terms", Json::array() },
        };
    }
    if (path == context_vocabulary_path && method == ContextMethod::Get) {
        return Json {
            { "settings", { { "enabled", false }, { "mode", "review" } } },
            { "state", { { "active_document", nullptr }, { "terms", Json::array() }, { "version", 0 } } },
            { "updated_at", nullptr },
        };
    }
    if (method == ContextMethod::Post
        && (path == context_begin_path || path == context_complete_path || path == document_memory_lookup_path || path == document_memory_refresh_path))
        return Json::object();
    return std::nullopt;
}

}
