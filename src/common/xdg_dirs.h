#pragma once

#include "common/env.h"

#include <optional>
#include <string>

namespace murmaline::common {

// XDG folders: ${XDG_CONFIG_HOME:-$HOME/.config} and friends; nothing without
// a usable HOME and no XDG variable.
std::optional<std::string> xdg_config_home(Env const& env);
std::optional<std::string> xdg_data_home(Env const& env);
std::optional<std::string> xdg_state_home(Env const& env);
std::optional<std::string> xdg_cache_home(Env const& env);

}
