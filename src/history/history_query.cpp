/*
 * Turns the filters of the history list into one SELECT and reads one page of records with it.
 * `query_history` opens the database, asks the search index for candidate ids when there is a
 * search text, lets `build_history_select` compose the statement, then binds and reads it. Values
 * from the filters never become SQL text: they are bound to "?" by position, so the parameters
 * must keep the order of the marks, which is candidate ids, filter values, limit, offset.
 */
#include "history/history_query.h"

#include "common/text.h"
#include "history/history_rows.h"
#include "history/history_schema.h"
#include "history/history_text_search.h"
#include "history/history_time.h"
#include "history/sqlite_transaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace murmaline::history {

namespace chr = std::chrono;

namespace {

constexpr int64_t default_page = 200;
constexpr int64_t max_page = 1000;

// The page is chosen first over the timestamp index alone (the filters read
// only the transcription), and only its rows are joined to their recordings:
// a deep page then skips index entries instead of joined rows. Equal
// timestamps are ordered by id, so pages never overlap or skip a row.
constexpr std::string_view select_columns = "SELECT T.id, T.timestamp, AR.file_path,\n"
                                            "COALESCE(NULLIF(AR.duration_seconds, 0), T.duration_seconds, 0),\n"
                                            "T.profile_id, T.transcription_latency_seconds, T.transcribed_text, T.primary_stt_text, T.secondary_stt_text,\n"
                                            "T.report_markdown, T.report_plain_text, T.report_html, T.artifact_type, T.report_type,\n"
                                            "T.expected_transcription, T.stt_model_used, T.windows_username, T.sync_id, T.sync_status,\n"
                                            "T.sync_expires_at, T.sync_source_device_id, T.sync_has_audio, T.transcription_status, T.transcription_error\n"
                                            "FROM (SELECT T.id FROM ";

// Either source must name the table T, which the clauses rely on, and end in a line break, because
// the next piece is appended directly.
constexpr std::string_view every_row = "Transcriptions T\n";

// Only the rows the search index found: they are read in the order of the
// list (the CROSS JOIN keeps SQLite from walking the timestamp index over
// every row instead), and the filters, LIKE included, still decide.
constexpr std::string_view candidate_rows = "json_each(?) C CROSS JOIN Transcriptions T ON T.id = C.value\n";

// Closes the subquery that `select_columns` opens. The order is given twice: the inner one decides
// which ids make the page, the outer one sorts the joined rows, whose order SQL does not promise
// otherwise.
constexpr std::string_view join_page = "ORDER BY T.timestamp DESC, T.id DESC\n"
                                       "LIMIT ? OFFSET ?) P\n"
                                       "JOIN Transcriptions T ON T.id = P.id\n"
                                       "LEFT JOIN AudioRecordings AR ON T.audio_recording_id = AR.id\n"
                                       "ORDER BY T.timestamp DESC, T.id DESC";

// The WHERE clauses of the filters with their text parameters, in order.
struct Conditions {
    std::vector<std::string> clauses;
    std::vector<std::string> parameters;

    // The number of values must equal the number of "?" in the clause, or the later parameters
    // shift to the wrong marks.
    void add(std::string clause, std::vector<std::string> values)
    {
        clauses.push_back(std::move(clause));
        for (auto& value : values)
            parameters.push_back(std::move(value));
    }
};

// Both days are included. An end of 2024-03-31 becomes "before local midnight of 2024-04-01",
// which also takes in the last fraction of a second of the day. Text that does not parse as a date
// is still used, with a time appended.
void add_date_conditions(Conditions& conditions, HistoryFilters const& filters)
{
    if (auto start = common::non_blank(filters.start_date)) {
        if (auto date = parse_date(*start))
            conditions.add("T.timestamp >= ?", { format_history_timestamp(local_midnight(*date)) });
        else
            conditions.add("T.timestamp >= ?", { *start + " 00:00:00" });
    }
    if (auto end = common::non_blank(filters.end_date)) {
        auto date = parse_date(*end);
        std::optional<chr::year_month_day> next;
        if (date)
            next = chr::year_month_day(chr::sys_days(*date) + chr::days(1));
        // The day after the last date that chrono's year can hold is not a valid date, so that end
        // takes the fallback below.
        if (next && next->ok() && next->year() <= chr::year::max())
            conditions.add("T.timestamp < ?", { format_history_timestamp(local_midnight(*next)) });
        else
            conditions.add("T.timestamp <= ?", { *end + " 23:59:59" });
    }
}

// A row without a `sync_id` counts as belonging to this device. A blank or unknown scope adds no
// condition, and neither does "device" without an id, so the list is then not narrowed by device.
void add_device_conditions(Conditions& conditions, HistoryFilters const& filters)
{
    auto scope = common::non_blank(filters.device_scope);
    if (!scope)
        return;
    auto local = common::non_blank(filters.local_device_id);
    std::string kind = common::ascii_lower(*scope);
    if (kind == "this") {
        // Without a local id the empty string makes the second half of the clause false, which
        // leaves the rows without a `sync_id`.
        std::string id = local.value_or("");
        conditions.add("(T.sync_id IS NULL OR (? <> '' AND T.sync_source_device_id = ?))", { id, id });
    } else if (kind == "other") {
        conditions.add("T.sync_id IS NOT NULL", {});
        conditions.add("T.sync_source_device_id IS NOT NULL", {});
        if (local)
            conditions.add("T.sync_source_device_id != ?", { *local });
    } else if (kind == "device") {
        auto device = common::non_blank(filters.device_id);
        if (!device)
            return;
        // Asking for this device by its own id also brings the rows that carry no `sync_id`.
        if (local && *local == *device)
            conditions.add("(T.sync_source_device_id = ? OR T.sync_id IS NULL)", { *device });
        else
            conditions.add("T.sync_source_device_id = ?", { *device });
    }
}

Conditions build_conditions(HistoryFilters const& filters)
{
    Conditions conditions;
    add_date_conditions(conditions, filters);
    if (auto user = common::non_blank(filters.username_contains))
        conditions.add("T.windows_username LIKE ?", { "%" + *user + "%" });
    if (auto text = common::non_blank(filters.text_contains)) {
        // Each "?" takes a value of its own, so the same pattern is passed three times.
        std::string pattern = "%" + *text + "%";
        conditions.add("(T.transcribed_text LIKE ? OR T.report_plain_text LIKE ? OR T.report_markdown LIKE ?)", { pattern, pattern, pattern });
    }
    add_device_conditions(conditions, filters);
    return conditions;
}

}

HistorySelect build_history_select(HistoryFilters const& filters, std::optional<std::string> const& candidate_ids)
{
    Conditions conditions = build_conditions(filters);
    HistorySelect select;
    select.sql = std::string(select_columns);
    // No candidates means every row is looked at and LIKE alone decides; an empty JSON array is
    // different and gives an empty page. The ids go to the front of the parameters because their
    // "?" stands in the FROM part, ahead of those in the WHERE clauses.
    if (candidate_ids) {
        select.sql += candidate_rows;
        conditions.parameters.insert(conditions.parameters.begin(), *candidate_ids);
    } else {
        select.sql += every_row;
    }
    if (!conditions.clauses.empty())
        select.sql += "WHERE " + fmt::format("{}", fmt::join(conditions.clauses, " AND ")) + "\n";
    select.sql += join_page;
    select.text_parameters = std::move(conditions.parameters);
    // A limit of 0 or -5 becomes 1 and 5000 becomes 1000; the default applies only when no limit
    // is given. A negative offset starts at the first row.
    select.limit = filters.limit ? std::clamp<int64_t>(*filters.limit, 1, max_page) : default_page;
    select.offset = std::max<int64_t>(filters.offset.value_or(0), 0);
    return select;
}

std::expected<std::vector<HistoryRecord>, std::string> query_history(HistoryContext const& context, HistoryFilters const& filters)
{
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    // The index look-up and the page read the same snapshot of the file.
    auto snapshot = SqliteTransaction::begin(*database, TransactionKind::Deferred);
    if (!snapshot)
        return std::unexpected(snapshot.error());
    std::optional<std::string> candidates;
    if (auto text = common::non_blank(filters.text_contains))
        candidates = text_search_candidates(*database, *text);
    HistorySelect select = build_history_select(filters, candidates);
    auto statement = database->prepare(select.sql);
    if (!statement)
        return std::unexpected(statement.error());
    // Binds in the order of the marks: the text parameters first, then limit and offset, whose
    // marks close the subquery. The outcome is checked once, after the last value.
    SqliteBinder binder(*statement);
    for (auto const& parameter : select.text_parameters)
        binder << std::string_view(parameter);
    binder << select.limit << select.offset;
    if (!binder.result())
        return std::unexpected(binder.result().error());
    // The rows are read out before the snapshot ends. The transaction only read, so the result of
    // its commit does not affect the answer.
    auto rows = read_history_rows(*statement);
    (void)snapshot->commit();
    return rows;
}

}
