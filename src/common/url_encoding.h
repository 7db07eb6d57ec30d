#pragma once

// Putting outside text into service addresses.

#include <expected>
#include <string>
#include <string_view>

namespace murmaline::common {

// application/x-www-form-urlencoded, as a query value: letters, digits and
// "*-._" stay, a space becomes "+", every other byte "%XX".
std::string form_urlencode(std::string_view value);

// One path segment: every byte but letters, digits and "-._~" becomes
// "%XX", so a "/" or "?" in an id never changes the path. An empty id, "."
// and ".." cannot be one segment and are refused with `refusal`.
std::expected<std::string, std::string> encode_path_segment(std::string_view id, std::string_view refusal);

}
