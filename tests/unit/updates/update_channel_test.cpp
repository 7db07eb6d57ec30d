/*
 * Checks the steps that lead from a configured channel name and updater configuration to the
 * address of a feed. The channel is reduced to beta or stable, the release base is taken from the
 * first endpoint or a default, and the two are joined and validated. The first two steps always
 * give a usable fallback; only the last can return an error.
 */
#include "updates/update_channel.h"

#include "common/json.h"

#include <gtest/gtest.h>

namespace murmaline::updater {
namespace {

// Takes any JSON value, not just a list, so that a test can put the wrong type under
// plugins.updater.endpoints.
std::string config_with_endpoints(Json endpoints)
{
    return Json { { "plugins", { { "updater", { { "endpoints", std::move(endpoints) } } } } } }.dump();
}

// Case and surrounding blanks are ignored, but the rest must be exactly "beta". Anything else,
// including "beta2", means stable.
TEST(UpdateChannel, NormalisesToBetaOrStable)
{
    std::pair<char const*, char const*> const cases[] = {
        { "beta", "beta" }, { "  Beta \t", "beta" }, { "BETA", "beta" },
        { "stable", "stable" }, { "nightly", "stable" }, { "", "stable" }, { "   ", "stable" }, { "beta2", "stable" },
    };
    for (auto const& [given, expected] : cases)
        EXPECT_EQ(normalize_channel(given), expected) << '"' << given << '"';
}

TEST(UpdateChannel, DerivesTheReleaseBaseFromTheFirstEndpoint)
{
    // A last segment ending in .json is cut off together with its slash, and trailing slashes are
    // trimmed: .../u/stable.json/ becomes .../u. A bare "latest.json" has no slash to cut at and
    // stays. Only the first endpoint counts, and one that is blank, not a string or not in a list
    // gives the default.
    std::pair<Json, std::string> const cases[] = {
        { Json::array({ "https://h.example/u/stable.json" }), "https://h.example/u" },
        { Json::array({ "https://h.example/u/stable.json/" }), "https://h.example/u" },
        { Json::array({ " https://h.example/u/beta.json " }), "https://h.example/u" },
        { Json::array({ "https://h.example/u/latest.json" }), "https://h.example/u" },
        { Json::array({ "latest.json" }), "latest.json" },
        { Json::array({ "https://h.example/feeds//" }), "https://h.example/feeds" },
        { Json::array({ "https://h.example/a.json", "https://other.example/b" }), "https://h.example" },
        { Json::array({ "  /// " }), default_release_base() },
        { Json::array(), default_release_base() },
        { Json::array({ 5 }), default_release_base() },
        { Json("https://h.example/u/stable.json"), default_release_base() },
    };
    for (auto const& [endpoints, expected] : cases)
        EXPECT_EQ(release_base_from_config_text(config_with_endpoints(endpoints)), expected) << endpoints.dump();
    // Unreadable configuration text and missing keys end in the same default, with no error
    // raised.
    EXPECT_EQ(release_base_from_config_text("{not json"), default_release_base());
    EXPECT_EQ(release_base_from_config_text("{}"), default_release_base());
    EXPECT_EQ(default_release_base(), "https://releases.murmaline.com/murmaline/updates");
}

TEST(UpdateChannel, FormatsTheFeedAddressAndRefusesAnInvalidOne)
{
    // Trailing slashes of the base are removed before the channel is appended, so no double slash
    // gets into the path.
    EXPECT_EQ(channel_feed_url("https://h.example/u//", "beta"), "https://h.example/u/beta.json");
    EXPECT_EQ(channel_feed_url(default_release_base(), "stable"), "https://releases.murmaline.com/murmaline/updates/stable.json");

    auto invalid = channel_feed_url("not an address", "stable");
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().starts_with("Invalid updater endpoint 'not an address/stable.json': ")) << invalid.error();
    // Some reason must follow the prefix, but its wording is left open.
    EXPECT_GT(invalid.error().size(), std::string("Invalid updater endpoint 'not an address/stable.json': ").size());
}

}
}
