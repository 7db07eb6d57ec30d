/*
 * Pins the text form of UTC time points: the fraction is left out when zero, otherwise written
 * with three, six or nine digits.
 */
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

}
}
