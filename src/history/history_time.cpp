/*
 * Turns date and time text into UTC instants and back, and maps between UTC and the local time
 * zone. The parsers share one small reader that consumes the text from left to right; the first
 * piece that doesn't fit ends the parse with an empty result, and so does text left over at the
 * end. Range checks sit in the helpers for dates, times and offsets, so the public parsers only
 * put the pieces together. The local zone comes from the C library's mktime and localtime_r, not
 * from the chrono zone database.
 */
#include "history/history_time.h"

#include "common/rfc3339.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace murmaline::history {

namespace chr = std::chrono;

namespace {

// A reader over the text of a date or time.
class Cursor {
public:
    // Keeps a view, not a copy: the text must outlive the cursor.
    explicit Cursor(std::string_view text)
        : m_rest(text)
    {
    }

    // Between `min` and `max` decimal digits.
    std::optional<int64_t> number(size_t min, size_t max)
    {
        size_t count = 0;
        int64_t value = 0;
        // Greedy up to `max`; a further digit stays unread and makes the caller's next separator
        // or end check fail, as in "2024-123-01". The largest `max` used here is 6, so the value
        // can't overflow.
        while (count < max && count < m_rest.size() && m_rest[count] >= '0' && m_rest[count] <= '9') {
            value = value * 10 + (m_rest[count] - '0');
            ++count;
        }
        // Too few digits leave the cursor where it was.
        if (count < min)
            return std::nullopt;
        m_rest.remove_prefix(count);
        return value;
    }

    bool literal(char c)
    {
        if (m_rest.empty() || m_rest.front() != c)
            return false;
        m_rest.remove_prefix(1);
        return true;
    }

    std::optional<char> one_of(std::string_view choices)
    {
        if (m_rest.empty() || choices.find(m_rest.front()) == std::string_view::npos)
            return std::nullopt;
        char c = m_rest.front();
        m_rest.remove_prefix(1);
        return c;
    }

    // A '.' and its digits; the digits past nanoseconds are dropped.
    std::optional<uint32_t> fraction()
    {
        if (!literal('.'))
            return std::nullopt;
        size_t count = 0;
        uint32_t value = 0;
        while (count < m_rest.size() && m_rest[count] >= '0' && m_rest[count] <= '9') {
            // Nine digits fit in 32 bits. Later ones are counted, so that they are consumed, but
            // don't change the value: this truncates and never rounds.
            if (count < 9)
                value = value * 10 + static_cast<uint32_t>(m_rest[count] - '0');
            ++count;
        }
        if (count == 0)
            return std::nullopt;
        // Scales a short fraction to nanoseconds: ".25" gives 25 with count 2, then seven
        // multiplications by ten make 250000000.
        for (size_t i = count; i < 9; ++i)
            value *= 10;
        m_rest.remove_prefix(count);
        return value;
    }

    bool at_end() const { return m_rest.empty(); }
    bool peek(char c) const { return !m_rest.empty() && m_rest.front() == c; }

private:
    std::string_view m_rest;
};

// The year takes `year_min` to `year_max` digits; every other field takes `field_min` to 2. So
// "2024-3-1" passes as loose and fails as strict.
struct Digits {
    size_t year_min, year_max, field_min;
};

// Loose digits for the strftime-like forms, strict ones for RFC 3339.
constexpr Digits loose_digits { 1, 6, 1 };
constexpr Digits strict_digits { 4, 4, 2 };

std::optional<chr::year_month_day> read_date(Cursor& cursor, Digits digits)
{
    auto year = cursor.number(digits.year_min, digits.year_max);
    if (!year || !cursor.literal('-'))
        return std::nullopt;
    auto month = cursor.number(digits.field_min, 2);
    if (!month || !cursor.literal('-'))
        return std::nullopt;
    auto day = cursor.number(digits.field_min, 2);
    if (!day)
        return std::nullopt;
    chr::year_month_day date { chr::year(static_cast<int>(*year)), chr::month(static_cast<unsigned>(*month)), chr::day(static_cast<unsigned>(*day)) };
    // The fields were only counted in digits so far; this rejects month 13, day 0 or 2023-02-29.
    if (!date.ok())
        return std::nullopt;
    return date;
}

std::optional<chr::seconds> read_time_of_day(Cursor& cursor, Digits digits)
{
    auto hour = cursor.number(digits.field_min, 2);
    if (!hour || *hour > 23 || !cursor.literal(':'))
        return std::nullopt;
    auto minute = cursor.number(digits.field_min, 2);
    if (!minute || *minute > 59 || !cursor.literal(':'))
        return std::nullopt;
    auto second = cursor.number(digits.field_min, 2);
    // A leap second written as 60 is refused too.
    if (!second || *second > 59)
        return std::nullopt;
    return chr::hours(*hour) + chr::minutes(*minute) + chr::seconds(*second);
}

// "Z", "z", or "+HH:MM" / "-HH:MM": the offset to add to local time.
std::optional<chr::seconds> read_offset(Cursor& cursor)
{
    if (cursor.one_of("Zz"))
        return chr::seconds(0);
    auto sign = cursor.one_of("+-");
    if (!sign)
        return std::nullopt;
    auto hours = cursor.number(2, 2);
    if (!hours || *hours > 23 || !cursor.literal(':'))
        return std::nullopt;
    auto minutes = cursor.number(2, 2);
    if (!minutes || *minutes > 59)
        return std::nullopt;
    chr::seconds offset = chr::hours(*hours) + chr::minutes(*minutes);
    return *sign == '-' ? -offset : offset;
}

// The instants whose local time is `date` at `hour`:00:00 (none in a gap,
// two where clocks go back).
std::vector<time_t> local_instants(chr::year_month_day date, int hour)
{
    std::vector<time_t> found;
    // Asks once as standard time and once as daylight time, because an hour repeated when clocks
    // go back has one instant under each. The list may hold the same instant twice and is in no
    // promised order.
    for (int dst : { 0, 1 }) {
        std::tm fields {};
        fields.tm_year = static_cast<int>(date.year()) - 1900;
        fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
        fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
        fields.tm_hour = hour;
        fields.tm_isdst = dst;
        time_t instant = std::mktime(&fields);
        std::tm check {};
        if (!localtime_r(&instant, &check))
            continue;
        // mktime shifts a local time that doesn't exist to a nearby one instead of failing, and
        // may rewrite `fields`. Converting the instant back and comparing it with the requested
        // date and hour drops such shifted results.
        bool same = check.tm_year == static_cast<int>(date.year()) - 1900 && check.tm_mon == static_cast<int>(static_cast<unsigned>(date.month())) - 1
            && check.tm_mday == static_cast<int>(static_cast<unsigned>(date.day())) && check.tm_hour == hour && check.tm_min == 0 && check.tm_sec == 0;
        if (same)
            found.push_back(instant);
    }
    return found;
}

}

UtcTime UtcTime::from(chr::system_clock::time_point time)
{
    // Rounds down, not towards zero, so the fraction is never negative, which the unsigned field
    // and the member-wise comparison need: 0.25 s before 1970 becomes second -1 plus 750000000 ns.
    auto seconds = chr::floor<chr::seconds>(time);
    auto fraction = chr::duration_cast<chr::nanoseconds>(time - seconds);
    return { chr::sys_seconds(seconds.time_since_epoch()), static_cast<uint32_t>(fraction.count()) };
}

std::string format_history_timestamp(chr::sys_seconds time)
{
    return common::format_utc_datetime(time, ' ');
}

std::string format_history_timestamp(chr::system_clock::time_point time)
{
    // The fraction is cut off, so 08:05:09.999 is written as 08:05:09.
    return format_history_timestamp(UtcTime::from(time).seconds);
}

std::string format_rfc3339(UtcTime time)
{
    return common::format_rfc3339(time.seconds, time.nanoseconds);
}

std::optional<UtcTime> parse_rfc3339(std::string_view text)
{
    Cursor cursor(text);
    auto date = read_date(cursor, strict_digits);
    if (!date || !cursor.one_of("Tt "))
        return std::nullopt;
    auto time_of_day = read_time_of_day(cursor, strict_digits);
    if (!time_of_day)
        return std::nullopt;
    uint32_t nanoseconds = 0;
    // An absent fraction is fine but a '.' without digits is an error; `fraction` answers both
    // with nothing, so the peek tells them apart.
    if (cursor.peek('.')) {
        auto fraction = cursor.fraction();
        if (!fraction)
            return std::nullopt;
        nanoseconds = *fraction;
    }
    auto offset = read_offset(cursor);
    if (!offset || !cursor.at_end())
        return std::nullopt;
    // The offset says how far local time is ahead of UTC, hence the subtraction: 10:00:00+02:00 is
    // 08:00:00 UTC, and 23:30:00-01:00 falls on the next day.
    return UtcTime { chr::sys_days(*date) + *time_of_day - *offset, nanoseconds };
}

std::optional<UtcTime> parse_utc_datetime(std::string_view text, Fraction fraction)
{
    Cursor cursor(text);
    auto date = read_date(cursor, loose_digits);
    if (!date || !cursor.literal(' '))
        return std::nullopt;
    auto time_of_day = read_time_of_day(cursor, loose_digits);
    if (!time_of_day)
        return std::nullopt;
    uint32_t nanoseconds = 0;
    // With `Fraction::None` a '.' stays unread and the end check below rejects the text.
    if (fraction == Fraction::Optional && cursor.peek('.')) {
        auto digits = cursor.fraction();
        if (!digits)
            return std::nullopt;
        nanoseconds = *digits;
    }
    if (!cursor.at_end())
        return std::nullopt;
    return UtcTime { chr::sys_days(*date) + *time_of_day, nanoseconds };
}

std::optional<chr::year_month_day> parse_date(std::string_view text)
{
    Cursor cursor(text);
    auto date = read_date(cursor, loose_digits);
    if (!date || !cursor.at_end())
        return std::nullopt;
    return date;
}

chr::sys_seconds local_midnight(chr::year_month_day date)
{
    // Where clocks jump from 00:00 to 01:00, hour 0 finds no instant and the day starts at 01:00.
    for (int hour = 0; hour <= 3; ++hour) {
        auto instants = local_instants(date, hour);
        if (!instants.empty())
            return chr::sys_seconds(chr::seconds(*std::min_element(instants.begin(), instants.end())));
    }
    return chr::sys_days(date);
}

std::optional<std::string> format_local_timestamp(chr::sys_seconds time)
{
    time_t instant = static_cast<time_t>(time.time_since_epoch().count());
    std::tm fields {};
    if (!localtime_r(&instant, &fields))
        return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0.
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", common::format_year(fields.tm_year + 1900), fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

}
