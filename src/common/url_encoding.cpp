/*
 * Percent-encodes outside text for two places in an address. The form encoder goes byte by byte
 * with its own safe set and writes a space as "+", while the path encoder leaves escaping to
 * libcurl, which writes "%20".
 */
#include "common/url_encoding.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include <memory>

namespace murmaline::common {

namespace {

bool is_form_safe(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
}

}

std::string form_urlencode(std::string_view value)
{
    std::string encoded;
    encoded.reserve(value.size());
    for (unsigned char c : value) {
        if (is_form_safe(c))
            encoded.push_back(static_cast<char>(c));
        else if (c == ' ')
            encoded.push_back('+');
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

std::expected<std::string, std::string> encode_path_segment(std::string_view id, std::string_view refusal)
{
    // An empty id must not reach curl_easy_escape: it takes length 0 as a request to call strlen,
    // and a string_view need not end in a null byte.
    if (id.empty() || id == "." || id == "..")
        return std::unexpected(std::string(refusal));
    // libcurl keeps exactly the unreserved characters of RFC 3986.
    std::unique_ptr<char, decltype(&curl_free)> escaped(curl_easy_escape(nullptr, id.data(), static_cast<int>(id.size())), &curl_free);
    if (!escaped)
        return std::unexpected(std::string(refusal));
    return std::string(escaped.get());
}

}
