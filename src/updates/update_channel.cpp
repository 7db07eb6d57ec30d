/*
 * Works out which address to ask for a channel's manifest. The channel text is folded to one of
 * two names, the folder of the feeds is cut out of the first endpoint in the embedded
 * configuration, and both are joined into an address that curl has to accept. The functions keep
 * no state; a configuration that can't be read falls back to the default base instead of failing,
 * so only the final address check reports an error.
 */
#include "updates/update_channel.h"

#include "backend/curl_handles.h"
#include "common/json.h"
#include "common/text.h"
#include "lib/app_config.h"

#include <fmt/format.h>

namespace murmaline::updater {

namespace {

std::string_view without_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> first_endpoint(std::string_view config_text)
{
    auto parsed = common::parse_untrusted_json(config_text);
    if (!parsed)
        return std::nullopt;
    Json const& config = *parsed;
    auto const* plugins = common::json_member(config, "plugins");
    auto const* updater = plugins ? common::json_member(*plugins, "updater") : nullptr;
    auto const* endpoints = updater ? common::json_member(*updater, "endpoints") : nullptr;
    if (!endpoints || !endpoints->is_array() || endpoints->empty())
        return std::nullopt;
    return common::json_string(endpoints->front());
}

}

std::string normalize_channel(std::string_view channel)
{
    return common::ascii_lower(common::trim_view(channel)) == "beta" ? "beta" : "stable";
}

std::string default_release_base()
{
    return fmt::format("https://{}/murmaline/updates", lib::release_host);
}

std::string release_base_from_config_text(std::string_view config_text)
{
    auto endpoint_text = first_endpoint(config_text);
    std::string_view endpoint = endpoint_text ? without_trailing_slashes(common::trim_view(*endpoint_text)) : std::string_view {};
    if (endpoint.empty())
        return default_release_base();
    for (std::string_view feed : { "/stable.json", "/beta.json" })
        if (endpoint.ends_with(feed))
            return std::string(endpoint.substr(0, endpoint.size() - feed.size()));
    if (endpoint.ends_with(".json")) {
        size_t slash = endpoint.rfind('/');
        return std::string(slash == std::string_view::npos ? endpoint : endpoint.substr(0, slash));
    }
    return std::string(endpoint);
}

std::expected<std::string, std::string> channel_feed_url(std::string_view release_base, std::string_view channel)
{
    std::string url = fmt::format("{}/{}.json", without_trailing_slashes(release_base), channel);
    backend::ensure_curl_initialized();
    backend::CurlUrl parser(curl_url());
    if (!parser)
        return std::unexpected(fmt::format("Invalid updater endpoint '{}': {}", url, "out of memory"));
    // The parser serves only as a check, and `url` is returned as built. With flags 0 curl guesses
    // no scheme, so a base such as "h/a" is refused here.
    CURLUcode code = curl_url_set(parser.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK)
        return std::unexpected(fmt::format("Invalid updater endpoint '{}': {}", url, curl_url_strerror(code)));
    return url;
}

}
