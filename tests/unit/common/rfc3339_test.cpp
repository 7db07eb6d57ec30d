#include "common/rfc3339.h"

#include <gtest/gtest.h>

namespace murmaline::common {
namespace {

TEST(FormatRfc3339, WritesUtcWithAsManyFractionDigitsAsNeeded)
{
    using namespace std::chrono;
    auto noon = sys_days(year(2024) / 5 / 1) + hours(12);
    EXPECT_EQ(format_rfc3339(noon), "2024-05-01T12:00:00+00:00");
    EXPECT_EQ(format_rfc3339(noon + milliseconds(250)), "2024-05-01T12:00:00.250+00:00");
    // 1500 microseconds is 1.5 ms, which three digits cannot hold, so six are written with the
    // trailing zeros kept.
    EXPECT_EQ(format_rfc3339(noon + microseconds(1500)), "2024-05-01T12:00:00.001500+00:00");
    EXPECT_EQ(format_rfc3339(noon + nanoseconds(7)), "2024-05-01T12:00:00.000000007+00:00");
    EXPECT_EQ(format_rfc3339(system_clock::time_point {}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(format_rfc3339(sys_days(year(1969) / 12 / 31) + hours(23) + minutes(59) + seconds(59)), "1969-12-31T23:59:59+00:00");
}

TEST(FormatRfc3339, WritesDatesBeyondTheNanosecondClockWithASignedYear)
{
    using namespace std::chrono;
    struct Case {
        sys_seconds seconds;
        uint32_t nanoseconds;
        char const* expected;
    };
    Case const cases[] = {
        { sys_days(year(10000) / 1 / 1), 500000000, "+10000-01-01T00:00:00.500+00:00" },
        { sys_days(year(9999) / 12 / 31) + hours(23) + minutes(59) + seconds(59), 0, "9999-12-31T23:59:59+00:00" },
        { sys_days(year(0) / 1 / 1), 0, "0000-01-01T00:00:00+00:00" },
        { sys_days(year(-1) / 12 / 31) + hours(23), 1000, "-0001-12-31T23:00:00.000001+00:00" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(format_rfc3339(test.seconds, test.nanoseconds), test.expected) << test.expected;
    EXPECT_EQ(format_utc_datetime(sys_days(year(2024) / 3 / 1) + hours(8) + minutes(5) + seconds(9), ' '), "2024-03-01 08:05:09");
}

}
}
