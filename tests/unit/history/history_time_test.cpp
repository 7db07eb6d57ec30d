/*
 * Checks how history times are read, written and moved between UTC and local time. Parsers return
 * an optional UTC time, which text_of turns into text so that a rejected input can sit in the same
 * table as an accepted one. The local tests set the process time zone through ScopedTimeZone,
 * using rule strings instead of named zones, so the results do not depend on the machine's zone or
 * its zone database.
 */
#include "history/history_time.h"
#include "support/history_fixture.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::ScopedTimeZone;

namespace chr = std::chrono;

namespace {

// Clocks go forward at 00:00 on the first Sunday of November (to UTC-2) and
// back at 01:00 on the third Sunday of February (to UTC-3): midnight is
// missing on 2024-11-03 and happens twice on 2025-02-16.
constexpr char const* midnight_dst_zone = "XST3XDT,M11.1.0/0,M2.3.0/1";
// A jump of five hours at midnight: 00:00 to 04:59 do not exist.
constexpr char const* long_gap_zone = "XST3XDT-2,M11.1.0/0,M2.3.0/1";

// A failed parse becomes the word "none", which no formatted time can equal.
std::string text_of(std::optional<UtcTime> const& time)
{
    return time ? format_rfc3339(*time) : "none";
}

chr::year_month_day date(int y, unsigned m, unsigned d)
{
    return chr::year(y) / chr::month(m) / chr::day(d);
}

}

TEST(HistoryTime, ParsersTable)
{
    struct Case {
        std::string input;
        // Expected results of the three parsers for the one input, in the order the loop calls
        // them.
        std::string rfc3339, plain, fractional;
    };
    // The RFC 3339 parser needs an offset and subtracts it: 10:05:09+02:00 becomes 08:05:09, and
    // 00:05:09-01:30 becomes 01:35:09. It takes a space or a lowercase t between date and time.
    // The plain parsers take no offset and no T, but accept single-digit fields such as "2024-3-1
    // 8:05:09". Impossible dates, hour 24 and trailing characters are refused by the three alike.
    std::vector<Case> cases = {
        { "2024-03-01 08:05:09", "none", "2024-03-01T08:05:09+00:00", "2024-03-01T08:05:09+00:00" },
        { "2024-03-01 08:05:09.25", "none", "none", "2024-03-01T08:05:09.250+00:00" },
        { "2024-03-01T08:05:09Z", "2024-03-01T08:05:09+00:00", "none", "none" },
        { "2024-03-01t08:05:09.123456z", "2024-03-01T08:05:09.123456+00:00", "none", "none" },
        { "2024-03-01T10:05:09+02:00", "2024-03-01T08:05:09+00:00", "none", "none" },
        { "2024-03-01T00:05:09-01:30", "2024-03-01T01:35:09+00:00", "none", "none" },
        { "2024-03-01 08:05:09.000000001+00:00", "2024-03-01T08:05:09.000000001+00:00", "none", "none" },
        { "2024-3-1 8:05:09", "none", "2024-03-01T08:05:09+00:00", "2024-03-01T08:05:09+00:00" },
        { "2024-02-30 08:05:09", "none", "none", "none" },
        { "2024-03-01 24:00:00", "none", "none", "none" },
        { "2024-03-01T08:05:09", "none", "none", "none" },
        { "2024-03-01 08:05:09 ", "none", "none", "none" },
        { "abc", "none", "none", "none" },
        { "", "none", "none", "none" },
    };
    for (auto const& test : cases) {
        EXPECT_EQ(text_of(parse_rfc3339(test.input)), test.rfc3339) << test.input;
        EXPECT_EQ(text_of(parse_utc_datetime(test.input, Fraction::None)), test.plain) << test.input;
        EXPECT_EQ(text_of(parse_utc_datetime(test.input, Fraction::Optional)), test.fractional) << test.input;
    }
    EXPECT_TRUE(parse_date("2024-02-29"));
    // 2023 is not a leap year, so the day has to be checked against the calendar and not just
    // against a range.
    EXPECT_FALSE(parse_date("2023-02-29"));
    EXPECT_FALSE(parse_date("2024-02-01x"));
}

TEST(HistoryTime, StoredAndExchangedForms)
{
    auto time = chr::sys_days(date(2024, 3, 1)) + chr::hours(8) + chr::minutes(5) + chr::seconds(9);
    EXPECT_EQ(format_history_timestamp(chr::sys_seconds(time)), "2024-03-01 08:05:09");
    EXPECT_EQ(format_history_timestamp(chr::system_clock::time_point(time) + chr::milliseconds(999)), "2024-03-01 08:05:09");
    // Stored times drop the fraction by rounding down: 999 ms past :09 stays :09, while 1 ms
    // before it is already :08.
    EXPECT_EQ(format_history_timestamp(chr::system_clock::time_point(time) - chr::milliseconds(1)), "2024-03-01 08:05:08");
    EXPECT_EQ(format_rfc3339({ chr::sys_seconds(time), 0 }), "2024-03-01T08:05:09+00:00");
    // The second member counts nanoseconds, and the fraction grows in groups of three digits:
    // 120'000'000 gives .120, 1000 gives .000001 and 7 needs nine digits.
    EXPECT_EQ(format_rfc3339({ chr::sys_seconds(time), 120'000'000 }), "2024-03-01T08:05:09.120+00:00");
    EXPECT_EQ(format_rfc3339({ chr::sys_seconds(time), 1000 }), "2024-03-01T08:05:09.000001+00:00");
    EXPECT_EQ(format_rfc3339({ chr::sys_seconds(time), 7 }), "2024-03-01T08:05:09.000000007+00:00");
}

TEST(HistoryTime, LocalMidnightAcrossClockChanges)
{
    struct Case {
        // A POSIX zone string counts hours west of Greenwich as positive, so "XST-2" is UTC+2 and
        // its midnight falls at 22:00 UTC the day before.
        char const* zone;
        chr::year_month_day day;
        std::string utc;
    };
    // The days around each change show the offset switching: midnight is 03:00 UTC at UTC-3 on 2
    // November and 02:00 UTC at UTC-2 on 4 November, then 03:00 again on 17 February.
    std::vector<Case> cases = {
        { "UTC0", date(2024, 11, 3), "2024-11-03 00:00:00" },
        { "XST-2", date(2024, 11, 3), "2024-11-02 22:00:00" },
        { midnight_dst_zone, date(2024, 11, 2), "2024-11-02 03:00:00" },
        // Midnight does not exist: 01:00 local (UTC-2).
        { midnight_dst_zone, date(2024, 11, 3), "2024-11-03 03:00:00" },
        { midnight_dst_zone, date(2024, 11, 4), "2024-11-04 02:00:00" },
        // Midnight happens twice: the earlier one (UTC-2).
        { midnight_dst_zone, date(2025, 2, 16), "2025-02-16 02:00:00" },
        { midnight_dst_zone, date(2025, 2, 17), "2025-02-17 03:00:00" },
        // None of 00:00 to 03:00 exists: the date's midnight in UTC.
        { long_gap_zone, date(2024, 11, 3), "2024-11-03 00:00:00" },
    };
    for (auto const& test : cases) {
        // Built inside the loop so that each row runs under its own zone.
        ScopedTimeZone zone(test.zone);
        EXPECT_EQ(format_history_timestamp(local_midnight(test.day)), test.utc) << test.zone << " " << static_cast<int>(test.day.year()) << "-"
                                                                                 << static_cast<unsigned>(test.day.month()) << "-" << static_cast<unsigned>(test.day.day());
    }
}

TEST(HistoryTime, LocalDisplay)
{
    ScopedTimeZone zone("XST-2");
    auto time = chr::sys_days(date(2024, 3, 1)) + chr::hours(23);
    // 23:00 UTC plus two hours passes midnight, so the date has to move along with the hour.
    EXPECT_EQ(format_local_timestamp(chr::sys_seconds(time)), "2024-03-02 01:00:00");
}
