/*
 * Turns UTC instants into date text. The clock overload splits its instant into whole seconds and
 * a fraction and hands both to the other overload, which joins the date and time, the shortest
 * exact fraction and a fixed "+00:00".
 */
#include "common/rfc3339.h"

#include <fmt/format.h>

namespace murmaline::common {

namespace {

// ".250", ".001500", ".000000007": the shortest of 3, 6 or 9 digits that
// holds the fraction exactly; nothing for a whole second.
std::string format_fraction(uint32_t nanoseconds)
{
    if (nanoseconds == 0)
        return {};
    if (nanoseconds % 1000000 == 0)
        return fmt::format(".{:03}", nanoseconds / 1000000);
    if (nanoseconds % 1000 == 0)
        return fmt::format(".{:06}", nanoseconds / 1000);
    return fmt::format(".{:09}", nanoseconds);
}

}

std::string format_year(int year)
{
    if (year >= 0 && year <= 9999)
        return fmt::format("{:04}", year);
    // The width of 5 counts the sign, so -1 becomes "-0001".
    return fmt::format("{:+05}", year);
}

std::string format_utc_datetime(std::chrono::sys_seconds time, char separator)
{
    using namespace std::chrono;
    // Rounds down rather than toward zero, so the time of day stays non-negative before 1970: -1 s
    // gives 1969-12-31 and 23:59:59.
    auto day = floor<days>(time);
    year_month_day date(day);
    hh_mm_ss clock(time - day);
    return fmt::format("{}-{:02}-{:02}{}{:02}:{:02}:{:02}", format_year(static_cast<int>(date.year())), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), separator, clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::string format_rfc3339(std::chrono::sys_seconds seconds, uint32_t nanoseconds)
{
    return format_utc_datetime(seconds, 'T') + format_fraction(nanoseconds) + "+00:00";
}

std::string format_rfc3339(std::chrono::system_clock::time_point instant)
{
    using namespace std::chrono;
    // Flooring keeps the fraction non-negative, which the unsigned cast below needs: -0.25 s
    // becomes second -1 plus 750000000 ns.
    auto seconds = floor<std::chrono::seconds>(instant);
    auto fraction = duration_cast<nanoseconds>(instant - seconds);
    return format_rfc3339(sys_seconds(seconds.time_since_epoch()), static_cast<uint32_t>(fraction.count()));
}

}
