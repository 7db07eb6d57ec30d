/*
 * Builds service clients from an address, a key and optional device and session fields, and keeps
 * the current one in a slot of AppState. The building functions take a client by value and return
 * it, so a client moves from step to step. The stored client is copied out for use and replaced
 * whole, and the mock_backend switch puts the canned transport on clones and fresh clients.
 */
#include "backend/backend_client.h"

#include "backend/canned_answers.h"
#include "backend/curl_transport.h"
#include "backend/insecure_key_warning.h"
#include "common/log.h"
#include "common/text.h"
#include "lib/app_state.h"
#include "lib/backend_config.h"

#include <fmt/format.h>

#include <ostream>

namespace murmaline::backend {

// The key itself is left out; the text tells only whether one is set. The transport and the
// time-out divisor are not shown either.
std::string describe(BackendClient const& client)
{
    auto optional = [](std::optional<std::string> const& value) { return logging::optional_text(value); };
    return fmt::format("BackendClient {{ base_url: {}, api_key: {}, device_id: {}, device_platform: {}, device_label: {}, session_id: {}, app_version: {}, timeout_secs: {} }}",
        common::json_quote(client.base_url), client.api_key.empty() ? "<empty>" : "<redacted>", optional(client.device_id), optional(client.device_platform),
        optional(client.device_label), optional(client.session_id), optional(client.app_version), client.timeout_secs);
}

std::ostream& operator<<(std::ostream& stream, BackendClient const& client)
{
    return stream << describe(client);
}

std::string normalize_base_url(std::string_view base_url)
{
    std::string_view text = common::trim_view(base_url);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    if (text.starts_with("http://") || text.starts_with("https://"))
        return std::string(text);
    return "https://" + std::string(text);
}

BackendClient backend_client_new(std::string_view base_url, std::string api_key, std::shared_ptr<HttpTransport> transport)
{
    BackendClient client;
    client.base_url = normalize_base_url(base_url);
    client.api_key = std::move(api_key);
    client.transport = transport ? std::move(transport) : shared_http_transport();
    // Copies of this client share the pointer and so the memory of the warning, while each newly
    // built client starts with its own.
    client.insecure_key_warning = std::make_shared<InsecureKeyWarning>();
    return client;
}

BackendClient backend_client_with_device(BackendClient client, std::optional<std::string> device_id, std::optional<std::string> device_platform, std::optional<std::string> device_label)
{
    client.device_id = std::move(device_id);
    client.device_platform = std::move(device_platform);
    client.device_label = std::move(device_label);
    return client;
}

BackendClient backend_client_with_session(BackendClient client, std::optional<std::string> session_id, std::optional<std::string> app_version)
{
    client.session_id = std::move(session_id);
    client.app_version = std::move(app_version);
    return client;
}

BackendClient backend_client_from_config(lib::BackendConfig const& config, std::optional<std::string> session_id, std::optional<std::string> app_version,
    std::shared_ptr<HttpTransport> transport)
{
    BackendClient client = backend_client_new(config.base_url, config.api_key, std::move(transport));
    client = backend_client_with_device(std::move(client), config.device_id, config.device_platform, config.device_label);
    return backend_client_with_session(std::move(client), std::move(session_id), std::move(app_version));
}

ServiceMode service_mode(lib::AppState const& state)
{
    return state.mock_backend ? ServiceMode::Canned : ServiceMode::Live;
}

std::shared_ptr<HttpTransport> transport_for(ServiceMode mode)
{
    return mode == ServiceMode::Canned ? canned_transport() : shared_http_transport();
}

BackendClient clone_backend_client(lib::AppState& state)
{
    // The local shared pointer keeps the stored client alive during the copy, even if
    // replace_backend_client runs in the meantime.
    std::shared_ptr<BackendClient> stored = state.backend_client.get();
    BackendClient clone;
    if (stored) {
        clone = *stored;
    } else {
        clone = backend_client_new("", "");
        clone.base_url.clear();
    }
    // Whatever transport the stored client was built with, mock-service
    // mode never lets a request out.
    if (service_mode(state) == ServiceMode::Canned)
        clone.transport = canned_transport();
    return clone;
}

// Stores a new object and does not write into the old one, so a caller still holding the old
// pointer sees unchanged data.
void replace_backend_client(lib::AppState& state, BackendClient client)
{
    state.backend_client.set(std::make_shared<BackendClient>(std::move(client)));
}

// With an empty key and no optional fields set, apply_backend_headers has nothing to add except a
// workflow id passed by its caller.
BackendClient fresh_backend_client(lib::AppState const& state, std::string_view base_url)
{
    return backend_client_new(base_url, "", transport_for(service_mode(state)));
}

}
