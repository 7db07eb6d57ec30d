#pragma once

// The service client of a service configuration, as setup builds it and as
// the settings page replaces it.

#include "backend/backend_client.h"
#include "lib/backend_config.h"

namespace murmaline::backend {

// A client for `config` with the session id and application version of
// `state`, on the live or canned transport that `state`'s mock switch picks.
BackendClient backend_client_for_config(lib::AppState const& state, lib::BackendConfig const& config);

}
