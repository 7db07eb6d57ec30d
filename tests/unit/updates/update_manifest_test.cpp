/*
 * Checks how JSON update manifests are turned into a structure, and how their publication times
 * are rewritten. Parsing yields either a manifest or an error text, so tests assert which one they
 * got before reading it. The last test calls the date formatter directly, covering forms that the
 * manifest tests touch only once or not at all.
 */
#include "updates/update_manifest.h"

#include <gtest/gtest.h>

namespace murmaline::updater {
namespace {

TEST(UpdateManifest, ReadsVersionNotesDateAndPackages)
{
    std::string text = R"({"version":"1.4.0-beta.1","notes":"Faster","pub_date":"2026-03-01T09:30:05.250Z",
        "platforms":{"linux-x86_64":{"url":"https://h.example/murmaline","signature":"c2ln"},"linux-aarch64":{"url":"https://h.example/a","signature":"eA=="}}})";
    auto manifest = parse_update_manifest(text);
    // A fatal assertion, because the lines below dereference the result, which holds no manifest
    // after an error.
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version_text, "1.4.0-beta.1");
    EXPECT_EQ(manifest->notes, "Faster");
    // The hour loses its leading zero, the fraction its trailing one (.250 becomes .25), and Z
    // becomes a full offset.
    EXPECT_EQ(manifest->date, "2026-03-01 9:30:05.25 +00:00:00");
    ASSERT_EQ(manifest->platforms.size(), 2u);
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://h.example/murmaline");
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "c2ln");
    // Kept as received, keys in their order.
    EXPECT_EQ(manifest->raw.begin().key(), "version");
    EXPECT_EQ(manifest->raw, OrderedJson::parse(text));
}

TEST(UpdateManifest, OptionalPartsMayBeAbsentOrNull)
{
    // Missing, null and empty `platforms` all give an empty map.
    for (char const* text : { R"({"version":"1.0.0"})", R"({"version":"1.0.0","notes":null,"pub_date":null,"platforms":null})", R"({"version":"1.0.0","platforms":{}})" }) {
        auto manifest = parse_update_manifest(text);
        ASSERT_TRUE(manifest) << text << ": " << manifest.error();
        EXPECT_FALSE(manifest->notes);
        EXPECT_FALSE(manifest->date);
        EXPECT_TRUE(manifest->platforms.empty());
    }
}

TEST(UpdateManifest, RefusesWhatItCannotUse)
{
    // Each second string is only a fragment of the expected error. "[1]" is valid JSON but shares
    // the message for unparsable text, since the top level must be an object.
    std::pair<char const*, char const*> const cases[] = {
        { "not json", "not a JSON object" },
        { "[1]", "not a JSON object" },
        { R"({"notes":"x"})", "no text `version`" },
        { R"({"version":1})", "no text `version`" },
        { R"({"version":"one"})", "invalid version" },
        { R"({"version":"1.0.0","notes":5})", "`notes` must be a text" },
        { R"({"version":"1.0.0","pub_date":"yesterday"})", "is not an RFC 3339 time" },
        { R"({"version":"1.0.0","platforms":[]})", "`platforms` must be an object" },
        { R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})", "needs the texts `url` and `signature`" },
    };
    for (auto const& [text, expected] : cases) {
        auto manifest = parse_update_manifest(text);
        ASSERT_FALSE(manifest) << text;
        EXPECT_NE(manifest.error().find(expected), std::string::npos) << text << ": " << manifest.error();
    }
}

TEST(UpdateManifest, WritesPublicationDatesAsDateTimeAndOffset)
{
    // The local time and its offset are kept, not converted to UTC: 23:05:09 at +02:00 stays
    // 23:05:09. Whole seconds gain ".0", and a space may replace the T. Hour 24, a missing time or
    // a missing offset gives no value.
    std::pair<char const*, std::optional<std::string>> const cases[] = {
        { "2026-03-01T09:30:00Z", "2026-03-01 9:30:00.0 +00:00:00" },
        { "2026-03-01T23:05:09.123456789+02:00", "2026-03-01 23:05:09.123456789 +02:00:00" },
        { "2026-03-01 09:30:00-05:30", "2026-03-01 9:30:00.0 -05:30:00" },
        { "2026-03-01T24:00:00Z", std::nullopt },
        { "2026-03-01", std::nullopt },
        { "2026-03-01T09:30:00", std::nullopt },
    };
    for (auto const& [text, expected] : cases)
        EXPECT_EQ(format_publication_date(text), expected) << text;
}

}
}
