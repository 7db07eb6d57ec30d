#pragma once

// The service configuration: address, API key, device identity and the
// remembered profile ids, loaded from the settings store and the keychain.
//
// The API key is a secret: `debug_text` and every log line show only whether
// it is present. `to_json` holds it because the settings page reads the
// record and writes it back whole.

#include "common/env.h"
#include "common/json.h"
#include "lib/device_identity.h"
#include "platform/secret_store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::settings {
class SettingsStore;
}

namespace murmaline::lib {

class AppHandle;

struct BackendConfig {
    std::string base_url;
    std::string api_key;
    std::optional<std::string> device_id;
    std::optional<std::string> device_platform;
    std::optional<std::string> device_label;
    std::optional<uint64_t> voice_profile_id;
    std::optional<uint64_t> dual_profile_id;
    std::optional<uint64_t> text_action_profile_id;

    bool operator==(BackendConfig const&) const = default;
};

// The record in field order, absent values as null, the key included.
OrderedJson to_json(BackendConfig const& config);

// "BackendConfig { base_url: \"...\", api_key: <redacted>, ... }": the key is
// "<redacted>" when set and "<empty>" when not.
std::string debug_text(BackendConfig const& config);

struct BackendConfigSources {
    common::Env const& env;
    platform::SecretStore& secrets;
    std::string api_key_target;
    HostNameSources host_names {};
};

// Without a store (it could not be opened) only the defaults, the resolved
// device label and the platform fallback are filled; the keychain is read
// only with a store.
BackendConfig load_backend_config(settings::SettingsStore const* store, BackendConfigSources const& sources);

// The configuration of this run: its store, keychain and environment.
BackendConfig load_backend_config(AppHandle const& app);

}
