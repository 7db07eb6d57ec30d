/*
 * Splits an instant into a UTC date and a time of day, then adds the shortest fraction of 3, 6 or
 * 9 digits that loses nothing.
 */
#include "common/rfc3339.h"

#include <fmt/format.h>

namespace murmaline::common {

std::string format_rfc3339(std::chrono::system_clock::time_point instant)
{
    using namespace std::chrono;
    auto nanoseconds = duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch());
    // Rounding down, not towards zero, keeps times before 1970 right: -1 s falls on 1969-12-31 at
    // 23:59:59.
    auto day_start = floor<days>(nanoseconds);
    year_month_day date { sys_days(day_start) };
    hh_mm_ss time { duration_cast<std::chrono::nanoseconds>(nanoseconds - day_start) };
    int64_t fraction = time.subseconds().count();
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(), time.seconds().count());
    // 250000000 ns gives ".250", 250500000 gives ".250500", and 1 gives ".000000001".
    if (fraction % 1000000 == 0 && fraction != 0)
        text += fmt::format(".{:03}", fraction / 1000000);
    else if (fraction % 1000 == 0 && fraction != 0)
        text += fmt::format(".{:06}", fraction / 1000);
    else if (fraction != 0)
        text += fmt::format(".{:09}", fraction);
    return text + "+00:00";
}

}
