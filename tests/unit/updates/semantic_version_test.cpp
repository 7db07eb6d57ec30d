/*
 * Checks that version texts are split into their parts, that malformed ones are refused with an
 * error, and that two versions are ordered by precedence. Parsing comes first in each test, and
 * the comparisons work on its result. Precedence leaves the build part out, while plain equality
 * includes it.
 */
#include "updates/semantic_version.h"

#include <gtest/gtest.h>

namespace murmaline::updater {
namespace {

TEST(SemanticVersion, ReadsReleasesPreReleasesAndBuilds)
{
    // The pre-release is split at its dots into separate identifiers, but the build stays one
    // string.
    auto version = SemanticVersion::parse("1.20.3-beta.2+build.7");
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 20u);
    EXPECT_EQ(version->patch, 3u);
    EXPECT_EQ(version->pre_release, (std::vector<std::string> { "beta", "2" }));
    EXPECT_EQ(version->build, "build.7");
    EXPECT_EQ(version->to_string(), "1.20.3-beta.2+build.7");
}

TEST(SemanticVersion, RefusesMalformedTexts)
{
    // Leading zeros are refused in the core and in numeric pre-release identifiers, as are empty
    // identifiers. The last text has a twenty-digit number too large for 64 bits, which must be an
    // error and not wrap round.
    for (char const* text : { "", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-beta..1", "1.2.3-01", "1.2.3+", "1.2.-3", "99999999999999999999.0.0" }) {
        auto version = SemanticVersion::parse(text);
        ASSERT_FALSE(version) << text;
        EXPECT_NE(version.error().find("invalid version"), std::string::npos) << text;
    }
}

TEST(SemanticVersion, OrdersByPrecedenceIgnoringTheBuild)
{
    // Each row: lower, higher.
    std::pair<char const*, char const*> const ordered[] = {
        { "1.2.3", "1.2.4" },
        { "1.2.9", "1.10.0" },
        { "1.9.9", "2.0.0" },
        { "1.3.0-beta", "1.3.0" },
        { "1.3.0-alpha", "1.3.0-beta" },
        { "1.3.0-beta.2", "1.3.0-beta.10" },
        { "1.3.0-beta", "1.3.0-beta.1" },
        { "1.3.0-1", "1.3.0-alpha" },
    };
    // Each pair is checked in both directions. Numeric identifiers compare as numbers: beta.10 is
    // above beta.2, although as text it would sort below.
    for (auto const& [lower, higher] : ordered) {
        auto a = *SemanticVersion::parse(lower);
        auto b = *SemanticVersion::parse(higher);
        EXPECT_TRUE(is_newer(b, a)) << higher << " > " << lower;
        EXPECT_FALSE(is_newer(a, b)) << lower << " > " << higher;
    }
    auto with_build = *SemanticVersion::parse("1.2.3+a");
    auto without_build = *SemanticVersion::parse("1.2.3");
    // Equal precedence does not mean equal values, so code that looks for a newer version should
    // use the comparison and not the equality operator.
    EXPECT_EQ(compare_precedence(with_build, without_build), std::strong_ordering::equal);
    EXPECT_NE(with_build, without_build);
}

}
}
