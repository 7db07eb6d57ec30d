#pragma once

#include "common/env.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::lib {

enum class DevIdentityReason { EnvVar, ProfileRoot };
std::string_view dev_identity_reason_name(DevIdentityReason reason);

// Normal or development identity, and whether global shortcuts may start.
struct RuntimeProfileConfig {
    std::optional<std::string> profile_root;
    bool dev_mode = false;
    bool global_shortcuts = true;
    std::optional<DevIdentityReason> dev_reason;

    bool operator==(RuntimeProfileConfig const&) const = default;
};

// The value of `--murmaline-profile-root` as the profile decision reads it
// (the later occurrence wins; the joined form is trimmed, the separate form
// taken verbatim; empty values are ignored). `args[0]` is the program path.
std::optional<std::string> profile_root_argument(std::vector<std::string> const& args);

// Decides the runtime profile from the arguments and MURMALINE_DEV,
// MURMALINE_DEV_SHORTCUTS.
RuntimeProfileConfig decide_runtime_profile(std::vector<std::string> const& args, common::Env const& env);

// The process-wide profile: set once by start-up, the default before.
void set_runtime_profile_config(RuntimeProfileConfig profile);
RuntimeProfileConfig runtime_profile_config();

}
