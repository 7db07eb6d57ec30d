/*
 * Turns the rows of the history list query into records, and stored timestamps into local-time
 * text. read_history_rows steps the statement to its end and hands each row to read_record, which
 * reads the columns by fixed position through one RowReader and judges the row by that reader's
 * flag once the columns are read. The timestamp column bypasses the reader: display_timestamp
 * chooses a conversion by the value's storage type. The text, integer and real conversions meet
 * again in local_text, and a value it cannot show falls back to the stored text or number.
 */
#include "history/history_rows.h"

#include "common/text.h"
#include "history/history_time.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace murmaline::history {

namespace chr = std::chrono;

namespace {

// Integers up to this magnitude are Unix seconds, larger ones milliseconds.
constexpr int64_t max_unix_seconds = 9'999'999'999;
// The years a shown time may have, and a bound in seconds safely beyond
// them that keeps the calendar arithmetic in range.
constexpr int min_shown_year = -262144;
constexpr int max_shown_year = 262143;
constexpr int64_t max_shown_seconds = 8'300'000'000'000;

// Reads typed columns and remembers whether any held the wrong type.
class RowReader {
public:
    explicit RowReader(SqliteStatement const& statement)
        : m_statement(statement)
    {
    }

    // NULL is an ordinary empty result, while another non-text type also clears m_valid. The
    // caller can therefore read all columns first and ask once through valid().
    std::optional<std::string> text(int column)
    {
        switch (m_statement.column_type(column)) {
        case ColumnType::Text:
            return std::string(m_statement.column_text(column));
        case ColumnType::Null:
            return std::nullopt;
        default:
            m_valid = false;
            return std::nullopt;
        }
    }

    std::optional<int64_t> integer(int column)
    {
        switch (m_statement.column_type(column)) {
        case ColumnType::Integer:
            return m_statement.column_int64(column);
        case ColumnType::Null:
            return std::nullopt;
        default:
            m_valid = false;
            return std::nullopt;
        }
    }

    // Integers count as numbers too, so a duration held as 12 reads as 12.0 and does not cost the
    // row.
    std::optional<double> number(int column)
    {
        switch (m_statement.column_type(column)) {
        case ColumnType::Integer:
        case ColumnType::Real:
            return m_statement.column_double(column);
        case ColumnType::Null:
            return std::nullopt;
        default:
            m_valid = false;
            return std::nullopt;
        }
    }

    bool valid() const { return m_valid; }

private:
    // Borrowed, so the statement must outlive the reader and stay on the same row while it is
    // read.
    SqliteStatement const& m_statement;
    // Nothing sets this back to true, which is why each row needs a fresh reader.
    bool m_valid = true;
};

std::optional<std::string> local_text(chr::sys_seconds time)
{
    // Tested before the calendar conversion, which needs a count of days it can hold.
    if (std::llabs(time.time_since_epoch().count()) > max_shown_seconds)
        return std::nullopt;
    auto day = chr::floor<chr::days>(time);
    int year = static_cast<int>(chr::year_month_day(day).year());
    if (year < min_shown_year || year > max_shown_year)
        return std::nullopt;
    return format_local_timestamp(time);
}

// Tries the stored form first, then the same form with a fraction, then RFC 3339. Text such as
// "2024-03-01 08:05:09Z" fails the first two because of the trailing "Z" and is taken by the
// third.
std::string display_text_timestamp(std::string_view stored)
{
    auto trimmed = common::trim_view(stored);
    std::optional<UtcTime> parsed = parse_utc_datetime(trimmed, Fraction::None);
    if (!parsed)
        parsed = parse_utc_datetime(trimmed, Fraction::Optional);
    if (!parsed)
        parsed = parse_rfc3339(trimmed);
    if (parsed) {
        if (auto shown = local_text(parsed->seconds))
            return *shown;
    }
    // Unreadable text is shown as it was stored, with the surrounding blanks that were trimmed for
    // parsing.
    return std::string(stored);
}

std::string display_integer_timestamp(int64_t value)
{
    // 1709280309 is read as seconds and 1709280309000 as milliseconds, both giving 2024-03-01
    // 08:05:09 UTC. Just past the limit, 10000000000 becomes 10000000 seconds, a day in April
    // 1970.
    bool seconds = value >= -max_unix_seconds && value <= max_unix_seconds;
    chr::sys_seconds time = seconds ? chr::sys_seconds(chr::seconds(value)) : chr::floor<chr::seconds>(chr::sys_time<chr::milliseconds>(chr::milliseconds(value)));
    return local_text(time).value_or(std::to_string(value));
}

std::string number_text(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    return fmt::format("{}", value);
}

std::string display_real_timestamp(double value)
{
    // Beyond ±2^53 s no time can be shown anyway; the bound keeps the
    // conversion to an integer defined.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e15)
        return number_text(value);
    // Cuts toward zero, so 1709280309.9 shows second 1709280309 and -1.5 becomes -1.
    auto seconds = static_cast<int64_t>(std::trunc(value));
    return local_text(chr::sys_seconds(chr::seconds(seconds))).value_or(number_text(value));
}

// An empty result means "leave this row out", not a failed query; a row without an id is refused
// at once.
std::optional<HistoryRecord> read_record(SqliteStatement const& statement)
{
    RowReader row(statement);
    auto id = row.integer(0);
    if (!id)
        return std::nullopt;
    HistoryRecord record;
    record.id = *id;
    // An odd type here gives "-" or a number as text, but does not invalidate the row.
    record.timestamp = display_timestamp(statement, 1);
    record.audio_path = row.text(2);
    record.duration_seconds = row.number(3).value_or(0);
    record.profile_id = row.integer(4);
    record.transcription_latency_seconds = row.number(5);
    record.transcribed_text = row.text(6);
    record.primary_stt_text = row.text(7);
    record.secondary_stt_text = row.text(8);
    record.report_markdown = row.text(9);
    record.report_plain_text = row.text(10);
    record.report_html = row.text(11);
    record.artifact_type = row.text(12);
    record.report_type = row.text(13);
    record.expected_transcription = row.text(14);
    record.stt_model_used = row.text(15);
    record.windows_username = row.text(16);
    record.sync_id = row.text(17);
    record.sync_status = row.text(18);
    record.sync_expires_at = row.text(19);
    record.sync_source_device_id = row.text(20);
    // With NULL the field keeps its initial value, so "unknown" is not turned into "no audio".
    if (auto has_audio = row.integer(21))
        record.sync_has_audio = *has_audio != 0;
    record.transcription_status = row.text(22).value_or("completed");
    record.transcription_error = row.text(23);
    // Has to come after the last column read, since a wrong type in any of them refuses the whole
    // row.
    if (!row.valid())
        return std::nullopt;
    return record;
}

}

std::string display_timestamp(SqliteStatement const& statement, int column)
{
    switch (statement.column_type(column)) {
    case ColumnType::Text:
        return display_text_timestamp(statement.column_text(column));
    case ColumnType::Integer:
        return display_integer_timestamp(statement.column_int64(column));
    case ColumnType::Real:
        return display_real_timestamp(statement.column_double(column));
    default:
        return "-";
    }
}

std::expected<std::vector<HistoryRecord>, std::string> read_history_rows(SqliteStatement& statement)
{
    std::vector<HistoryRecord> records;
    while (true) {
        auto stepped = statement.step();
        // A failed step drops the records collected so far; the caller gets the error and no
        // partial list.
        if (!stepped)
            return std::unexpected(stepped.error());
        if (*stepped == StepResult::Done)
            return records;
        if (auto record = read_record(statement))
            records.push_back(std::move(*record));
    }
}

}
