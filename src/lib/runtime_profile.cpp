/*
 * Decides once, from arguments and environment, whether the process runs under a development
 * identity, and keeps the answer for later readers. The environment switch outranks the profile
 * root argument. `decide_runtime_profile` only computes; the result becomes visible to
 * `runtime_profile_config` after the setter has stored it.
 */
#include "lib/runtime_profile.h"

#include "common/set_once.h"
#include "common/text.h"

namespace murmaline::lib {

namespace {

constexpr std::string_view profile_root_flag = "--murmaline-profile-root";
constexpr std::string_view dev_shortcuts_flag = "--murmaline-dev-shortcuts";

common::SetOnce<RuntimeProfileConfig>& profile_slot()
{
    static common::SetOnce<RuntimeProfileConfig> slot;
    return slot;
}

}

std::string_view dev_identity_reason_name(DevIdentityReason reason)
{
    return reason == DevIdentityReason::EnvVar ? "EnvVar" : "ProfileRoot";
}

std::optional<std::string> profile_root_argument(std::vector<std::string> const& args)
{
    std::optional<std::string> root;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view argument = args[i];
        // The check for '=' right after the flag keeps longer flags with the same beginning out.
        // "--murmaline-profile-root= /tmp/a " gives "/tmp/a".
        if (argument.starts_with(profile_root_flag) && argument.size() > profile_root_flag.size() && argument[profile_root_flag.size()] == '=') {
            std::string value = common::trim(argument.substr(profile_root_flag.size() + 1));
            if (!value.empty())
                root = value;
        } else if (argument == profile_root_flag) {
            // As the last argument, or before an empty one, the flag is ignored and an earlier
            // root stays.
            if (i + 1 < args.size() && !args[i + 1].empty()) {
                root = args[i + 1];
                // Steps over the value, so it is not examined as a flag itself.
                ++i;
            }
        }
    }
    return root;
}

RuntimeProfileConfig decide_runtime_profile(std::vector<std::string> const& args, common::Env const& env)
{
    auto root = profile_root_argument(args);
    bool shortcuts_flag = false;
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == dev_shortcuts_flag)
            shortcuts_flag = true;

    RuntimeProfileConfig profile;
    // Three states: on, off, or no value when the variable is unset or not recognised, in which
    // case the profile root decides.
    std::optional<bool> dev_switch;
    if (auto value = env.get("MURMALINE_DEV"))
        dev_switch = common::parse_env_bool(*value);

    // An explicit "off" wins even over a given profile root: the default profile is returned,
    // without a root and with global shortcuts on.
    if (dev_switch == false) {
        return profile;
    }
    if (dev_switch == true) {
        profile.dev_mode = true;
        profile.dev_reason = DevIdentityReason::EnvVar;
    } else if (root) {
        profile.dev_mode = true;
        profile.dev_reason = DevIdentityReason::ProfileRoot;
    } else {
        return profile;
    }
    profile.profile_root = root;
    bool shortcuts_variable = false;
    if (auto value = env.get("MURMALINE_DEV_SHORTCUTS"))
        shortcuts_variable = common::parse_env_bool(*value) == true;
    // Development mode replaces the default of true, so global shortcuts stay off unless the flag
    // or the variable asks for them.
    profile.global_shortcuts = shortcuts_flag || shortcuts_variable;
    return profile;
}

void set_runtime_profile_config(RuntimeProfileConfig profile)
{
    profile_slot().set(std::move(profile));
}

RuntimeProfileConfig runtime_profile_config()
{
    return profile_slot().get().value_or(RuntimeProfileConfig {});
}

}
