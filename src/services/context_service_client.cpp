#include "services/context_service_client.h"

#include "lib/app_state.h"

namespace murmaline::services {

std::expected<Json, std::string> CannedContextService::request(ContextMethod method, std::string const& path,
    std::optional<std::string> const& workflow_id, std::optional<Json> const&)
{
    return canned_context_answer(method, path, workflow_id).value_or(Json::object());
}

std::shared_ptr<ContextService> context_service_for(lib::AppState& state)
{
    // FIXME: reach the live service through the service client once it is
    // part of the program; until then every run answers canned.
    (void)state;
    return std::make_shared<CannedContextService>();
}

}
