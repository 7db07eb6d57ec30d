/*
 * Splits an address with libcurl's URL parser and recognizes hosts that mean this machine.
 */
#include "backend/url_parts.h"

#include "backend/curl_handles.h"
#include "common/text.h"

#include <arpa/inet.h>

namespace murmaline::backend {

namespace {

std::optional<std::string> url_part(CURLU* url, CURLUPart part)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK)
        return std::nullopt;
    // libcurl allocates the string it returns, so CurlText takes it over before the copy is made.
    CurlText text(raw);
    return std::string(text.get());
}

}

std::optional<UrlParts> parse_url(std::string_view url)
{
    ensure_curl_initialized();
    CurlUrl handle(curl_url());
    // Flags of 0 supply no default scheme, so "example.com/x" is refused.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
    auto host = url_part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host)
        return std::nullopt;
    UrlParts parts { common::ascii_lower(*scheme), *host, url_part(handle.get(), CURLUPART_PATH).value_or("/") };
    if (auto query = url_part(handle.get(), CURLUPART_QUERY))
        parts.path_and_query += "?" + *query;
    return parts;
}

bool is_loopback_host(std::string_view host)
{
    std::string name = common::ascii_lower(host);
    // A trailing dot marks a fully qualified name, so "localhost." must match like "localhost".
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "localhost" || name.ends_with(".localhost") || name == "[::1]" || name == "::1")
        return true;
    in_addr address {};
    if (inet_pton(AF_INET, name.c_str(), &address) == 1)
        return (ntohl(address.s_addr) >> 24) == 127;
    return false;
}

}
