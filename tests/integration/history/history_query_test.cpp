/*
 * Checks how the history is listed: the filters, the paging, the conversion of stored times to
 * local time, and the fields of each record. Filters are given as JSON and pass through the parser
 * before the query, the way a command's arguments would. Some tests write odd values with raw SQL,
 * because a typed record could not hold them. Tests that depend on local time set their own time
 * zone, so the machine's zone does not matter.
 */
#include "history/history_query.h"
#include "support/history_fixture.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;
using murmaline::testing::ScopedTimeZone;

namespace {

// Midnight is missing on 2024-11-03 (clocks go from UTC-3 to UTC-2).
constexpr char const* midnight_dst_zone = "XST3XDT,M11.1.0/0,M2.3.0/1";

// Keeps the order of the records, so comparing the ids also checks the sorting.
std::vector<int64_t> ids_of(std::vector<HistoryRecord> const& records)
{
    std::vector<int64_t> ids;
    for (auto const& record : records)
        ids.push_back(record.id);
    return ids;
}

// Reports a failed query and answers an empty list, so a case that expects no rows still fails
// when the query does.
std::vector<int64_t> query_ids(HistoryFixture const& fixture, Json const& filters)
{
    auto parsed = parse_history_filters(filters);
    EXPECT_TRUE(parsed) << parsed.error();
    auto records = query_history(fixture.context(), *parsed);
    EXPECT_TRUE(records) << records.error();
    return records ? ids_of(*records) : std::vector<int64_t> {};
}

// Sets only what every row needs, leaving user, text and sync fields unset so that each sample row
// differs only in what it adds.
NewHistoryRecord row_at(std::string const& time)
{
    NewHistoryRecord record;
    record.duration_seconds = 1;
    record.timestamp = murmaline::testing::utc(time);
    record.audio_timestamp_start = record.timestamp;
    return record;
}

// Five rows across the clock change, ids 1 to 5 in time order.
void insert_sample(HistoryFixture& fixture)
{
    auto first = row_at("2024-11-02 12:00:00");
    first.transcribed_text = "alpha report";
    first.windows_username = "alice";
    fixture.insert(first);
    // In the test's zone this is 23:59:59 on November 2, the last second of that day. One second
    // later, at 03:00:00 UTC, the clocks jump and it is already 01:00 on November 3, which is the
    // time of the third row.
    auto second = row_at("2024-11-03 02:59:59");
    second.transcribed_text = "Beta";
    second.windows_username = "bob";
    second.sync_id = "s2";
    second.sync_source_device_id = "dev-a";
    fixture.insert(second);
    auto third = row_at("2024-11-03 03:00:00");
    third.report_plain_text = "gamma plain";
    third.windows_username = "carol";
    third.sync_id = "s3";
    third.sync_source_device_id = "dev-b";
    fixture.insert(third);
    auto fourth = row_at("2024-11-04 10:00:00");
    fourth.report_markdown = "# delta md";
    // This row was synced but names no source device, so it belongs to neither "this" nor "other".
    fourth.sync_id = "s4";
    fixture.insert(fourth);
    // The time is 22:00 on November 4 in the test's zone, so the row belongs to the local day
    // before its UTC date. The text holds % and _ to try the characters that LIKE treats as
    // wildcards.
    auto fifth = row_at("2024-11-05 00:00:00");
    fifth.transcribed_text = "epsilon 50%_x";
    fifth.windows_username = "ALICE2";
    fixture.insert(fifth);
}

}

TEST(HistoryQuery, EveryFilter)
{
    ScopedTimeZone zone(midnight_dst_zone);
    HistoryFixture fixture;
    insert_sample(fixture);
    using Ids = std::vector<int64_t>;
    struct Case {
        Json filters;
        Ids expected;
    };
    // Expected ids run from newest to oldest. Dates mean whole local days, with the end date
    // included: November 3 runs from 03:00 UTC to 02:00 UTC on the 4th and holds only row 3. A
    // date that cannot be read acts as text sorting after every timestamp, so it excludes all rows
    // as a start and none as an end. "this" means rows without a sync id plus those from
    // local_device_id. A lone "_" matches any text, and blank, null or unknown filters are
    // ignored.
    std::vector<Case> cases = {
        { Json::object(), { 5, 4, 3, 2, 1 } },
        { { { "start_date", "2024-11-03" } }, { 5, 4, 3 } },
        { { { "start_date", " 2024-11-04 " } }, { 5, 4 } },
        { { { "end_date", "2024-11-02" } }, { 2, 1 } },
        { { { "start_date", "2024-11-03" }, { "end_date", "2024-11-03" } }, { 3 } },
        { { { "start_date", "2024-11-03" }, { "end_date", "2024-11-04" } }, { 5, 4, 3 } },
        { { { "start_date", "abc" } }, {} },
        { { { "end_date", "zzz" } }, { 5, 4, 3, 2, 1 } },
        { { { "username_contains", "ALIce" } }, { 5, 1 } },
        { { { "text_contains", "GAMMA" } }, { 3 } },
        { { { "text_contains", "delta" } }, { 4 } },
        { { { "text_contains", "50%_x" } }, { 5 } },
        { { { "text_contains", "_" } }, { 5, 4, 3, 2, 1 } },
        { { { "text_contains", "nothing like it" } }, {} },
        { { { "device_scope", " This " } }, { 5, 1 } },
        { { { "device_scope", "this" }, { "local_device_id", "dev-a" } }, { 5, 2, 1 } },
        { { { "device_scope", "other" } }, { 3, 2 } },
        { { { "device_scope", "OTHER" }, { "local_device_id", "dev-a" } }, { 3 } },
        { { { "device_scope", "device" }, { "device_id", "dev-b" } }, { 3 } },
        { { { "device_scope", "device" }, { "device_id", "dev-a" }, { "local_device_id", "dev-a" } }, { 5, 2, 1 } },
        { { { "device_scope", "device" } }, { 5, 4, 3, 2, 1 } },
        { { { "device_scope", "all" }, { "local_device_id", "dev-a" } }, { 5, 4, 3, 2, 1 } },
        { { { "username_contains", "  " }, { "text_contains", "" }, { "start_date", nullptr }, { "unknown", 3 } }, { 5, 4, 3, 2, 1 } },
        { { { "text_contains", "a" }, { "device_scope", "this" } }, { 1 } },
    };
    for (auto const& test : cases)
        EXPECT_EQ(query_ids(fixture, test.filters), test.expected) << test.filters.dump();
}

TEST(HistoryQuery, Paging)
{
    HistoryFixture fixture;
    insert_sample(fixture);
    using Ids = std::vector<int64_t>;
    EXPECT_EQ(query_ids(fixture, { { "limit", 2 } }), (Ids { 5, 4 }));
    EXPECT_EQ(query_ids(fixture, { { "limit", 2 }, { "offset", 2 } }), (Ids { 3, 2 }));
    EXPECT_EQ(query_ids(fixture, { { "offset", -4 } }), (Ids { 5, 4, 3, 2, 1 }));
    // The limit is raised to at least 1, so 0 and -3 both give one row, and a negative offset
    // counts as 0. An offset past the end is an empty page and no error.
    EXPECT_EQ(query_ids(fixture, { { "limit", 0 } }), (Ids { 5 }));
    EXPECT_EQ(query_ids(fixture, { { "limit", -3 }, { "offset", 4 } }), (Ids { 1 }));
    EXPECT_EQ(query_ids(fixture, { { "offset", 9 } }), (Ids {}));

    fixture.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
                    "INSERT INTO Transcriptions (stt_model_used, timestamp) SELECT 'm', '2020-01-01 00:00:00' FROM n");
    // There are now 1105 rows, so a limit of 5000 is cut to 1000, and without a limit the page has
    // 200 rows.
    EXPECT_EQ(query_ids(fixture, { { "limit", 5000 } }).size(), 1000u);
    EXPECT_EQ(query_ids(fixture, Json::object()).size(), 200u);
}

TEST(HistoryQuery, TimesShownInLocalTimeWhateverTheirStoredType)
{
    // POSIX zone strings count the offset westwards, so XST-2 is two hours ahead of UTC and 10:00
    // is shown as 12:00.
    ScopedTimeZone zone("XST-2");
    HistoryFixture fixture;
    // This first query creates the tables that the raw inserts below need.
    ASSERT_TRUE(query_history(fixture.context(), {}));
    // Numbers are taken as seconds or milliseconds by their size: 1704103200 and 1704103200000 are
    // both 10:00 UTC. Fractions are dropped. Text that is not a time is shown unchanged, as is a
    // number too large to be one, and a blob becomes "-".
    std::vector<std::pair<std::string, std::string>> cases = {
        { "'2024-01-01 10:00:00'", "2024-01-01 12:00:00" },
        { "'  2024-01-01 10:00:00  '", "2024-01-01 12:00:00" },
        { "'2024-01-01 10:00:00.5'", "2024-01-01 12:00:00" },
        { "'2024-01-01T10:00:00Z'", "2024-01-01 12:00:00" },
        { "'2024-01-01 09:00:00-01:00'", "2024-01-01 12:00:00" },
        { "'someday'", "someday" },
        { "'   '", "   " },
        { "1704103200", "2024-01-01 12:00:00" },
        { "1704103200000", "2024-01-01 12:00:00" },
        { "1704103200.9", "2024-01-01 12:00:00" },
        { "X'01'", "-" },
        { "9223372036854775807", "9223372036854775807" },
    };
    // The id is the index of the case plus 1, so each record finds its case below whatever order
    // the query returns.
    for (size_t i = 0; i < cases.size(); ++i)
        fixture.execute("INSERT INTO Transcriptions (id, stt_model_used, timestamp) VALUES (" + std::to_string(i + 1) + ", 'm', " + cases[i].first + ")");
    auto records = query_history(fixture.context(), {});
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), cases.size());
    for (auto const& record : *records)
        EXPECT_EQ(record.timestamp, cases[static_cast<size_t>(record.id - 1)].second) << cases[static_cast<size_t>(record.id - 1)].first;
}

TEST(HistoryQuery, RowsWithUnexpectedTypesAreLeftOut)
{
    HistoryFixture fixture;
    fixture.insert(HistoryFixture::dictation("good", "2024-01-01 00:00:00"));
    // Rows 2 to 5 each have one value of the wrong type and are dropped one by one without failing
    // the query. Row 6 stays, because the whole number 3 is accepted for the latency and read as
    // 3.0.
    fixture.execute("INSERT INTO Transcriptions (transcribed_text, stt_model_used, timestamp) VALUES (X'6869', 'm', '2024-01-02 00:00:00');"
                    "INSERT INTO Transcriptions (profile_id, stt_model_used, timestamp) VALUES ('abc', 'm', '2024-01-03 00:00:00');"
                    "INSERT INTO Transcriptions (duration_seconds, stt_model_used, timestamp) VALUES ('long', 'm', '2024-01-04 00:00:00');"
                    "INSERT INTO Transcriptions (sync_has_audio, stt_model_used, timestamp) VALUES (0.5, 'm', '2024-01-05 00:00:00');"
                    "INSERT INTO Transcriptions (transcription_latency_seconds, stt_model_used, timestamp) VALUES (3, 'm', '2024-01-06 00:00:00');");
    auto records = query_history(fixture.context(), {});
    ASSERT_TRUE(records);
    ASSERT_EQ(ids_of(*records), (std::vector<int64_t> { 6, 1 }));
    EXPECT_EQ(records->front().transcription_latency_seconds, 3.0);
}

TEST(HistoryQuery, RecordFieldsAndJsonOrder)
{
    HistoryFixture fixture;
    auto audio = fixture.make_recording("a.ogg");
    auto record = HistoryFixture::dictation("text", "2024-01-01 00:00:00");
    record.audio_path = audio.string();
    record.duration_seconds = 0;
    record.profile_id = 9;
    record.sync_has_audio = true;
    record.primary_stt_text = "primary";
    fixture.insert(record);
    // The recording's duration is 0, so the row's own is shown.
    fixture.execute("UPDATE Transcriptions SET duration_seconds = 3.5");
    // Inserted after the update above, which has no WHERE clause and would otherwise change this
    // row as well.
    fixture.insert(HistoryFixture::dictation("plain", "2024-01-02 00:00:00"));
    fixture.execute("UPDATE Transcriptions SET duration_seconds = NULL WHERE transcribed_text = 'plain'");

    auto records = query_history(fixture.context(), {});
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    // The newest row comes first, so index 1 is the older row, the one with the recording.
    auto json = to_json(records->at(1));
    std::vector<std::string> keys;
    for (auto const& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "timestamp", "audio_path", "duration_seconds", "profile_id", "transcription_latency_seconds",
                        "transcribed_text", "report_markdown", "report_plain_text", "report_html", "artifact_type", "report_type", "expected_transcription",
                        "stt_model_used", "windows_username", "primary_stt_text", "secondary_stt_text", "sync_id", "sync_status", "sync_expires_at",
                        "sync_source_device_id", "sync_has_audio", "transcription_status", "transcription_error" }));
    EXPECT_EQ(json["audio_path"], audio.string());
    EXPECT_EQ(json["duration_seconds"], 3.5);
    EXPECT_EQ(json["profile_id"], 9);
    EXPECT_EQ(json["primary_stt_text"], "primary");
    EXPECT_EQ(json["sync_has_audio"], true);
    EXPECT_EQ(json["sync_status"], "local");
    EXPECT_EQ(json["transcription_status"], "completed");
    EXPECT_TRUE(json["report_html"].is_null());
    // This row has neither a recording nor a duration of its own, so 0.0 is shown instead of null.
    EXPECT_EQ(to_json(records->at(0))["duration_seconds"], 0.0);
}

TEST(HistoryQuery, FilterTypesAreChecked)
{
    // The history_list command shows these texts behind a prefix that names the argument and the
    // command, so changing the wording here changes its replies too.
    EXPECT_EQ(parse_history_filters(Json { { "limit", "10" } }).error(), "invalid type: string \"10\", expected i64");
    EXPECT_EQ(parse_history_filters(Json { { "limit", 1.5 } }).error(), "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(parse_history_filters(Json { { "text_contains", 4 } }).error(), "invalid type: integer `4`, expected a string");
    EXPECT_EQ(parse_history_filters(Json("x")).error(), "invalid type: string \"x\", expected struct HistoryFilters");
    auto parsed = parse_history_filters(Json { { "limit", 10 }, { "offset", -1 }, { "device_scope", "this" } });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->limit, 10);
    // The parser keeps -1 as it is; the query is what raises it to 0.
    EXPECT_EQ(parsed->offset, -1);
    EXPECT_EQ(parsed->device_scope, "this");
}

// The switch stops deleting and purging, but a listing still works, and it creates the database
// file if there is none.
TEST(HistoryQuery, ListsEvenWithTheKillSwitchOn)
{
    HistoryFixture fixture;
    fixture.env().set("MURMALINE_HISTORY_DISABLE", "1");
    auto records = query_history(fixture.context(), {});
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
    EXPECT_TRUE(std::filesystem::exists(fixture.db_path()));
}
