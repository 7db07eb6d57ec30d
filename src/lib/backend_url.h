#pragma once

// The default service address: MURMALINE_BACKEND_URL, then
// MURMALINE_DEFAULT_BACKEND_URL, then the production instance of the built-in
// instance list, then the build's default address.

#include "common/env.h"

#include <optional>
#include <string>
#include <string_view>

namespace murmaline::lib {

inline constexpr std::string_view production_instance_id = "prod1";

std::string resolve_backend_url(common::Env const& env);

// The same rule with another instance list and default (tests, tools).
std::string resolve_backend_url(common::Env const& env, std::string_view instances_json, std::string_view default_url);

// The trimmed address of the first instance whose trimmed id is `id`, with
// "https://" added when it names no http or https scheme; nothing when the
// list does not parse, holds no such instance or its address is blank.
std::optional<std::string> instance_address(std::string_view instances_json, std::string_view id);

}
