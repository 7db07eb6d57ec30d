#pragma once

// The context endpoints as this run reaches them.

#include "services/context_service.h"

#include <memory>

namespace murmaline::lib {
struct AppState;
}

namespace murmaline::services {

// Answers every context request from the canned answers; sends nothing.
class CannedContextService final : public ContextService {
public:
    std::expected<Json, std::string> request(ContextMethod method, std::string const& path,
        std::optional<std::string> const& workflow_id, std::optional<Json> const& body) override;
};

// In mock-service mode the canned answers; otherwise the live service
// client, cloned now (later changes of the client do not reach it).
std::shared_ptr<ContextService> context_service_for(lib::AppState& state);

}
