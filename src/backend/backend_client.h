#pragma once

// The service client: one record that every authenticated service call goes
// through. Copying it is cloning: every text field is copied and the
// transport (the connection pool) is shared.
//
// How callers get one: `clone_backend_client(state)` takes the `AppState`
// slot's lock, copies the client and releases the lock; send only after that.
// In mock-service mode the clone answers from the canned answers and nothing
// leaves the process.

#include "backend/http_transport.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::lib {
struct AppState;
struct BackendConfig;
}

namespace murmaline::backend {

class InsecureKeyWarning;

class BackendClient {
public:
    // Normalised when built (see `normalize_base_url`); paths are appended.
    std::string base_url;
    // The API key or device token as configured; trimmed when sent.
    std::string api_key;
    std::optional<std::string> device_id;
    std::optional<std::string> device_platform;
    std::optional<std::string> device_label;
    std::optional<std::string> session_id;
    std::optional<std::string> app_version;
    // Shared by every clone; safe for concurrent use.
    std::shared_ptr<HttpTransport> transport;
    uint64_t timeout_secs = 60;
    // Every request time-out is divided by this (tests turn seconds into
    // milliseconds with 1000); 1 in the product.
    uint32_t timeout_divisor = 1;
    // Remembers, for this client and its clones, whether the warning about a
    // key sent in the clear has been logged.
    std::shared_ptr<InsecureKeyWarning> insecure_key_warning;
};

// Never shows the key: "BackendClient { base_url: …, api_key: <redacted>, … }".
std::ostream& operator<<(std::ostream& stream, BackendClient const& client);
std::string describe(BackendClient const& client);

// Trims white space, removes every trailing "/", and puts "https://" in front
// unless the text already begins with "http://" or "https://" (exact case).
std::string normalize_base_url(std::string_view base_url);

// A client with the normalised address, the key as given, no device or
// session fields and a 60 s time-out, on the process's shared transport
// unless another is given.
BackendClient backend_client_new(std::string_view base_url, std::string api_key, std::shared_ptr<HttpTransport> transport = nullptr);
// Replaces the three device fields (absent clears a field).
BackendClient backend_client_with_device(BackendClient client, std::optional<std::string> device_id, std::optional<std::string> device_platform, std::optional<std::string> device_label);
BackendClient backend_client_with_session(BackendClient client, std::optional<std::string> session_id, std::optional<std::string> app_version);

// The client of a service configuration, as setup and a new configuration
// build it: address and key, then the device fields, then the session id and
// application version held in `AppState`.
BackendClient backend_client_from_config(lib::BackendConfig const& config, std::optional<std::string> session_id, std::optional<std::string> app_version,
    std::shared_ptr<HttpTransport> transport = nullptr);

// Whether the service is real or replaced by canned answers.
enum class ServiceMode { Live, Canned };
ServiceMode service_mode(lib::AppState const& state);
// The shared libcurl transport, or the canned transport that never sends.
std::shared_ptr<HttpTransport> transport_for(ServiceMode mode);

// Lock, copy, unlock. Without a stored client the copy has an empty address
// (its requests fail as invalid addresses). In mock-service mode the copy
// answers from the canned answers.
BackendClient clone_backend_client(lib::AppState& state);
// Replaces the stored client whole; clones taken before keep working.
void replace_backend_client(lib::AppState& state, BackendClient client);
// A client without key, device or session headers for an address the user
// typed (version check, sign-in); canned in mock-service mode.
BackendClient fresh_backend_client(lib::AppState const& state, std::string_view base_url);

}
