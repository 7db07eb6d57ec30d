#pragma once

// The origin the pages are served from, "murmaline://localhost", and the
// rules tied to it: which addresses belong to it, which embedded file an
// address names, and the policy every served file carries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::shell {

inline constexpr std::string_view app_scheme = "murmaline";
inline constexpr std::string_view app_host = "localhost";

// "murmaline://localhost/" followed by `path` (without its leading "/").
std::string app_url(std::string_view path);

// True for addresses of the pages' own origin: the scheme "murmaline", the
// host "localhost" (both in any case), no port and no user part.
bool is_app_origin_url(std::string_view uri);

// The key in the embedded table for a request path: percent-decoded, "/"
// for the entry page. Nothing for a path that cannot name a file.
std::optional<std::string> asset_path_for_request(std::string_view request_path);

// The policy with `script_hashes` added to its script-src directive (or as a
// new script-src directive when it has none).
std::string policy_with_script_hashes(std::string_view policy, std::vector<std::string> const& script_hashes);

}
