#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmaline::backend {

// The pieces of an absolute address, as libcurl's URL parser reads them.
struct UrlParts {
    std::string scheme; // lower case
    std::string host; // an IPv6 address keeps its brackets
    std::string path_and_query; // "/" at least
};

std::optional<UrlParts> parse_url(std::string_view url);

// "localhost", a name under ".localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

}
