#include "backend/backend_client_config.h"

#include "lib/app_state.h"

namespace murmaline::backend {

BackendClient backend_client_for_config(lib::AppState const& state, lib::BackendConfig const& config)
{
    auto client = backend_client_new(config.base_url, config.api_key, transport_for(service_mode(state)));
    client = backend_client_with_device(std::move(client), config.device_id, config.device_platform, config.device_label);
    return backend_client_with_session(std::move(client), state.session_id, state.app_version);
}

}
