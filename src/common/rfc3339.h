#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace murmaline::common {

// A year as every date text of the program writes it: four digits within
// 0000..9999, else its sign and at least four digits ("+10000", "-0001").
std::string format_year(int year);

// The UTC date and time of `time` in whole seconds with `separator` between
// them: "2024-05-01 12:30:00", "2024-05-01T12:30:00".
std::string format_utc_datetime(std::chrono::sys_seconds time, char separator);

// The instant in UTC as RFC 3339 text with a "+00:00" offset and as many
// fraction digits as it needs (none, 3, 6 or 9):
// "2024-05-01T12:30:00+00:00", "2024-05-01T12:30:00.250+00:00".
// `nanoseconds` below one second are the fraction after `seconds`; the split
// form covers dates beyond the range of a nanosecond clock.
std::string format_rfc3339(std::chrono::sys_seconds seconds, uint32_t nanoseconds);
std::string format_rfc3339(std::chrono::system_clock::time_point instant);

}
