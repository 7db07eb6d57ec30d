#pragma once

// The service endpoints of the dictation context, behind a port so that the
// session logic is driven the same way by the live service client, the
// canned answers of mock-service mode and the fakes of tests. Every request
// but the vocabulary carries the recording's workflow id (x-workflow-id).

#include "common/json.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::services {

enum class ContextMethod { Get, Post, Put, Delete };

class ContextService {
public:
    virtual ~ContextService() = default;
    // The answer's JSON, or the service error's text.
    virtual std::expected<Json, std::string> request(ContextMethod method, std::string const& path,
        std::optional<std::string> const& workflow_id, std::optional<Json> const& body) = 0;
};

inline constexpr char const* context_begin_path = "/transcriptions/context/begin";
inline constexpr char const* context_session_path = "/transcriptions/context/session";
inline constexpr char const* context_complete_path = "/transcriptions/context/complete";
inline constexpr char const* document_memory_lookup_path = "/transcriptions/context/document-memory/lookup";
inline constexpr char const* document_memory_refresh_path = "/transcriptions/context/document-memory/refresh";
inline constexpr char const* context_vocabulary_path = "/me/context";

// POST begin {"profile_id": id or null, "recording_mode": mode}.
std::expected<Json, std::string> begin_context_prefetch(ContextService& service, std::string const& workflow_id,
    std::string const& mode, std::optional<uint64_t> profile_id);
// GET the session the service prepared for the workflow.
std::expected<Json, std::string> fetch_context_session(ContextService& service, std::string const& workflow_id);
// PUT {"values": [...]}: the included values the dictation is frozen with.
std::expected<Json, std::string> put_context_session_values(ContextService& service, std::string const& workflow_id,
    std::vector<std::string> const& values);
std::expected<Json, std::string> delete_context_session(ContextService& service, std::string const& workflow_id);
// GET the user's vocabulary object.
std::expected<Json, std::string> fetch_context_vocabulary(ContextService& service);

// The answer of mock-service mode for a context endpoint, or nothing for a
// path that is not one: {} for begin, complete, lookup, refresh, PUT and
// DELETE; a ready, empty session that echoes the workflow id for the
// session GET; an empty vocabulary for GET /me/context.
std::optional<Json> canned_context_answer(ContextMethod method, std::string const& path, std::optional<std::string> const& workflow_id);

}
