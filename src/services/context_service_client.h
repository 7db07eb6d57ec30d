#pragma once

// The context endpoints as this run reaches them: through a clone of the
// service client, which in mock-service mode answers from the canned answers
// and sends nothing.

#include "backend/backend_client.h"
#include "services/context_service.h"

#include <memory>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

class BackendContextService final : public ContextService {
public:
    explicit BackendContextService(backend::BackendClient client)
        : m_client(std::move(client))
    {
    }

    std::expected<Json, std::string> request(ContextMethod method, std::string const& path,
        std::optional<std::string> const& workflow_id, std::optional<Json> const& body) override;

private:
    backend::BackendClient m_client;
};

// A clone of the state's service client, taken now: a later change of the
// client does not reach it.
std::shared_ptr<ContextService> context_service_for(lib::AppState& state);

// The canned answers of the context endpoints for mock-service mode.
void register_context_canned_answers(backend::CannedAnswers& answers);

}
