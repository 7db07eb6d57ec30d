/*
 * Finds the user's base folders from the environment without creating them or checking that they
 * exist. Each public function passes its variable and its default below HOME to one shared lookup.
 */
#include "common/xdg_dirs.h"

#include "common/text.h"

#include <filesystem>

namespace murmaline::common {

namespace {

std::optional<std::string> xdg_home(Env const& env, std::string_view variable, std::string_view fallback)
{
    // A relative value counts as unset: with XDG_CONFIG_HOME=conf and HOME=/home/u the result is
    // /home/u/.config. An accepted value is returned untrimmed.
    if (auto value = env.get(variable); value && !trim_view(*value).empty() && value->starts_with('/'))
        return *value;
    auto home = env.get("HOME");
    if (!home || trim_view(*home).empty())
        return std::nullopt;
    return (std::filesystem::path(*home) / std::filesystem::path(fallback)).string();
}

}

std::optional<std::string> xdg_config_home(Env const& env)
{
    return xdg_home(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> xdg_data_home(Env const& env)
{
    return xdg_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> xdg_state_home(Env const& env)
{
    return xdg_home(env, "XDG_STATE_HOME", ".local/state");
}

std::optional<std::string> xdg_cache_home(Env const& env)
{
    return xdg_home(env, "XDG_CACHE_HOME", ".cache");
}

}
