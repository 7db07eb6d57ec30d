/*
 * Pins two percent-encoders byte for byte: form encoding writes a space as + and keeps *, while
 * path-segment encoding writes %20, keeps ~ and can refuse its input.
 */
#include "common/url_encoding.h"

#include <gtest/gtest.h>

using namespace murmaline::common;

TEST(UrlEncoding, FormValues)
{
    EXPECT_EQ(form_urlencode("2024-05-01T08:00:00.5+02:00"), "2024-05-01T08%3A00%3A00.5%2B02%3A00");
    EXPECT_EQ(form_urlencode("a b&c=d/e~*_"), "a+b%26c%3Dd%2Fe%7E*_");
    EXPECT_EQ(form_urlencode("\xc3\xa9"), "%C3%A9");
}

TEST(UrlEncoding, PathSegments)
{
    EXPECT_EQ(encode_path_segment("abc-123_x.y~z", "refused"), "abc-123_x.y~z");
    EXPECT_EQ(encode_path_segment("a/b", "refused"), "a%2Fb");
    EXPECT_EQ(encode_path_segment("../purge?all=1#x", "refused"), "..%2Fpurge%3Fall%3D1%23x");
    EXPECT_EQ(encode_path_segment("a b%", "refused"), "a%20b%25");
    // These would name no segment or a different folder, so the caller's error text comes back.
    for (auto id : { "", ".", ".." })
        EXPECT_EQ(encode_path_segment(id, "refused").error(), "refused") << id;
}
