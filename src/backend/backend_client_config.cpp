/*
 * Builds a client from a service configuration and takes the session id, application version and
 * transport choice from the application state.
 */
#include "backend/backend_client_config.h"

#include "lib/app_state.h"

namespace murmaline::backend {

BackendClient backend_client_for_config(lib::AppState const& state, lib::BackendConfig const& config)
{
    return backend_client_from_config(config, state.session_id, state.app_version, transport_for(service_mode(state)));
}

}
