#pragma once

// The two release channels and the address of each channel's feed.

#include <expected>
#include <string>
#include <string_view>

namespace murmaline::updater {

// Trimmed and lower-cased: "beta" stays "beta", anything else is "stable".
std::string normalize_channel(std::string_view channel);

// "https://<release host>/murmaline/updates".
std::string default_release_base();

// The folder of the feeds, taken from the first updater endpoint of the
// embedded configuration text: without a final "/stable.json" or
// "/beta.json", the folder of any other ".json" file, else the endpoint
// itself. The default base when the text does not parse or names none.
std::string release_base_from_config_text(std::string_view config_text);

// "<base>/<channel>.json"; "Invalid updater endpoint '<url>': <reason>" when
// that is not an absolute address.
std::expected<std::string, std::string> channel_feed_url(std::string_view release_base, std::string_view channel);

}
