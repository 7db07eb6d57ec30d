#pragma once

// Times of the history: stored as UTC text "%Y-%m-%d %H:%M:%S", shown in the
// local time zone, exchanged with the service as RFC 3339 text.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::history {

// A UTC instant with its fraction kept apart, so that dates far outside the
// range of a nanosecond clock still compare and format.
struct UtcTime {
    std::chrono::sys_seconds seconds {};
    uint32_t nanoseconds = 0;

    static UtcTime from(std::chrono::system_clock::time_point time);
    auto operator<=>(UtcTime const&) const = default;
};

// The stored form: "2024-03-01 08:05:09" (UTC, whole seconds).
std::string format_history_timestamp(std::chrono::sys_seconds time);
std::string format_history_timestamp(std::chrono::system_clock::time_point time);

// RFC 3339 in UTC with the offset "+00:00" and the fraction only as far as
// needed (none, 3, 6 or 9 digits): "2024-03-01T08:05:09.250+00:00".
std::string format_rfc3339(UtcTime time);

// "2024-03-01T08:05:09Z", "...+02:00", with 'T', 't' or a space between date
// and time and an optional fraction; converted to UTC.
std::optional<UtcTime> parse_rfc3339(std::string_view text);
// "%Y-%m-%d %H:%M:%S" taken as UTC; with `Fraction::Optional` a fraction
// such as ".25" may follow the seconds.
enum class Fraction { None, Optional };
std::optional<UtcTime> parse_utc_datetime(std::string_view text, Fraction fraction);
// "%Y-%m-%d".
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);

// The first of 00:00, 01:00, 02:00, 03:00 of `date` that exists in the local
// time zone, as a UTC instant (the earlier one when the local time is
// ambiguous); the date's midnight in UTC when none exists.
std::chrono::sys_seconds local_midnight(std::chrono::year_month_day date);

// A UTC instant in local time as "%Y-%m-%d %H:%M:%S"; nothing when the
// instant lies outside the dates that can be shown.
std::optional<std::string> format_local_timestamp(std::chrono::sys_seconds time);

}
