// The text search through the trigram index answers exactly what the plain
// LIKE scan answers: the same rows in the same order, for every kind of
// term, before, during and after the back-fill, and while rows come and go.

#include "history/history_query.h"
#include "history/history_schema.h"
#include "history/history_search_index.h"
#include "history/history_text_search.h"
#include "history/history_deletion.h"
#include "history/history_purge.h"
#include "services/sync_store.h"
#include "support/history_fixture.h"
#include "support/manual_clock.h"
#include "common/text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;

namespace {

using Ids = std::vector<int64_t>;

// The texts of the fixture: ASCII and non-ASCII case, wildcard characters
// written literally, NULL columns, the two report columns, an invalid UTF-8
// byte, a NUL.
void insert_texts(HistoryFixture const& fixture, int first_minute)
{
    // Null pointers stand for columns left unset, so a row such as the one with three nulls is
    // stored with NULLs and not with empty strings. A call adds these 19 rows and then the two raw
    // ones, 21 in all. On a new database the first call therefore gives ids 1 to 21 and the second
    // 22 to 42. The tests below address rows by these ids, so adding, removing or moving an entry
    // here shifts their targets.
    struct Row {
        char const* text;
        char const* plain;
        char const* markdown;
    };
    Row const rows[] = {
        { "Hello World", nullptr, nullptr },
        { "HELLO there, world", nullptr, nullptr },
        { "Ärger im Büro", nullptr, nullptr },
        { "ärger und ÄRGER", nullptr, nullptr },
        { "Die Straße ist nass", nullptr, nullptr },
        { "STRASSE", nullptr, nullptr },
        { "\u212Aelvin with a kelvin sign", nullptr, nullptr },
        { "Σίσυφος ΣΊΣΥΦΟΣ", nullptr, nullptr },
        { "I am 100% sure", nullptr, nullptr },
        { "100 percent sure", nullptr, nullptr },
        { "snake_case name", nullptr, nullptr },
        { "snakeXcase name", nullptr, nullptr },
        { "C:\\path\\file and a \"quoted\" word", nullptr, nullptr },
        { "star * and (brackets) NEAR AND OR", nullptr, nullptr },
        { nullptr, "report only: hello plain", nullptr },
        { nullptr, nullptr, "**markdown** hello body" },
        { nullptr, nullptr, nullptr },
        { "abc", "ABC", "aBc" },
        { "it's a quote", nullptr, nullptr },
    };
    int minute = first_minute;
    for (auto const& row : rows) {
        NewHistoryRecord record;
        if (row.text)
            record.transcribed_text = row.text;
        if (row.plain)
            record.report_plain_text = row.plain;
        if (row.markdown)
            record.report_markdown = row.markdown;
        record.duration_seconds = 1;
        // The minute wraps at 60 to keep the timestamp valid. A start of 0 gives 10:00 to 10:18
        // and a start of 30 gives 10:30 to 10:48, so two batches interleave with no shared minute
        // here. The two raw rows below carry fixed times, so a second batch repeats those and the
        // order comparison also covers equal timestamps.
        record.timestamp = murmaline::testing::utc(fmt::format("2024-03-01 10:{:02}:00", minute++ % 60));
        record.audio_timestamp_start = record.timestamp;
        fixture.insert(record);
    }
    // Bytes no writer of this program stores, but an old file may hold.
    fixture.execute("INSERT INTO Transcriptions (transcribed_text, stt_model_used, timestamp) "
                    "VALUES (CAST(X'616263FF64656620776F726C64' AS TEXT), 'm', '2024-03-01 11:00:00')");
    fixture.execute("INSERT INTO Transcriptions (transcribed_text, stt_model_used, timestamp) "
                    "VALUES (CAST(X'68656C6C6F00776F726C64' AS TEXT), 'm', '2024-03-01 11:01:00')");
}

// The page as the plain scan answers it, on a connection of its own.
Ids plain_ids(HistoryFixture const& fixture, HistoryFilters const& filters)
{
    // The parameters are bound in the order of their placeholders: the text parameters first, then
    // limit and offset. This path never asks the index, which is what makes its result the
    // reference for the indexed search.
    HistorySelect select = build_history_select(filters);
    auto database = fixture.raw();
    auto statement = database.prepare(select.sql);
    EXPECT_TRUE(statement) << statement.error();
    SqliteBinder binder(*statement);
    for (auto const& parameter : select.text_parameters)
        binder << std::string_view(parameter);
    binder << select.limit << select.offset;
    Ids ids;
    while (statement->step() == StepResult::Row)
        ids.push_back(statement->column_int64(0));
    return ids;
}

Ids listed_ids(HistoryFixture const& fixture, HistoryFilters const& filters)
{
    // A failed query is reported and then counts as an empty list, so the remaining terms are
    // still compared instead of the test ending on a bad access.
    auto records = query_history(fixture.context(), filters);
    EXPECT_TRUE(records) << records.error();
    Ids ids;
    for (auto const& record : records.value_or(std::vector<HistoryRecord> {}))
        ids.push_back(record.id);
    return ids;
}

// An engaged result means that the index answered, even if it found no row: "nothing like this"
// counts as answered. An empty optional means that the index declined and the scan has to do the
// work. The term must come in already trimmed.
bool index_answers(HistoryFixture const& fixture, std::string const& term)
{
    auto database = fixture.raw();
    return text_search_candidates(database, term).has_value();
}

// A term is indexed when at least one run between % and _ has three characters. "100%" has the run
// "100", while "a%b" has only runs of one. Characters count, not bytes: "ÄR" takes three bytes in
// UTF-8 but is two characters, so it is not indexed. A term with a NUL is not indexed either,
// however long its runs are.
struct Term {
    std::string text;
    // Whether the index narrows it (three characters between wildcards).
    bool indexed;
};

std::vector<Term> const terms = {
    { "hello", true },
    { "HELLO", true },
    { "  world  ", true },
    { "lo wo", true },
    { "ärger", true },
    { "ÄRGER", true },
    { "büro", true },
    { "straße", true },
    { "strasse", true },
    { "kelvin", true },
    { "σίσυφος", true },
    { "ΣΊΣΥΦΟΣ", true },
    { "100%", true },
    { "100% s", true },
    { "100_", true },
    { "snake_case", true },
    { "e_c", false },
    { "a%b", false },
    { "h%o", false },
    { "hel%wor", true },
    { "%", false },
    { "_", false },
    { "__", false },
    { "he", false },
    { "é", false },
    { "ÄR", false },
    { "Σί", false },
    { "ab", false },
    { "abc", true },
    { "def", true },
    { "C:\\path", true },
    { "\\", false },
    { "\"quoted\"", true },
    { "it's", true },
    { "* and (", true },
    { "NEAR AND OR", true },
    { "plain", true },
    { "**markdown**", true },
    { "nothing like this", true },
    { std::string("hello\0world", 11), false },
};

// Every term of the table answers the plain scan's rows; the index is used
// exactly for the terms it can narrow.
void expect_same_as_scan(HistoryFixture const& fixture, bool index_complete)
{
    // Both searches get the term as typed, with its outer spaces, while the index is asked with
    // the trimmed text. The second check matters because a search that always scanned would pass
    // the first one. With index_complete false, even "hello" must be declined, since a partly
    // filled index would miss rows.
    for (auto const& term : terms) {
        HistoryFilters filters;
        filters.text_contains = term.text;
        EXPECT_EQ(listed_ids(fixture, filters), plain_ids(fixture, filters)) << term.text;
        EXPECT_EQ(index_answers(fixture, common::trim(term.text)), index_complete && term.indexed) << term.text;
    }
}

// The index holds exactly the texts of the table.
void expect_index_in_step(HistoryFixture const& fixture)
{
    // The first statement has the full-text index check its own structure. The two counts then
    // compare contents in both directions, because EXCEPT only reports rows of its left side: the
    // first finds rows missing from the index or held with another text, the second finds entries
    // whose row is gone or changed. EXCEPT treats NULLs as equal, so unset columns don't show up
    // as differences. Call this only once the back-fill is complete.
    fixture.execute("INSERT INTO TranscriptionsSearch (TranscriptionsSearch) VALUES ('integrity-check')");
    char const* difference = "SELECT COUNT(*) FROM (SELECT id, transcribed_text, report_plain_text, report_markdown FROM Transcriptions "
                             "EXCEPT SELECT rowid, transcribed_text, report_plain_text, report_markdown FROM TranscriptionsSearch)";
    char const* stale = "SELECT COUNT(*) FROM (SELECT rowid, transcribed_text, report_plain_text, report_markdown FROM TranscriptionsSearch "
                        "EXCEPT SELECT id, transcribed_text, report_plain_text, report_markdown FROM Transcriptions)";
    EXPECT_EQ(fixture.scalar(difference), "0");
    EXPECT_EQ(fixture.scalar(stale), "0");
}

// The file as a build without the search index leaves it: rows, no index.
void drop_index(HistoryFixture const& fixture)
{
    // The assertion returns from this helper only. After a failed drop the calling test is marked
    // as failed but still runs on.
    auto database = fixture.raw();
    ASSERT_TRUE(drop_search_index(database));
}

void backfill(HistoryFixture const& fixture)
{
    murmaline::testing::RecordingSleeper sleeper;
    complete_search_index(fixture.context(), sleeper);
}

}

TEST(HistorySearch, TermTrigramsAreTheRunsBetweenWildcards)
{
    // Each run is cut into overlapping windows of three characters, each quoted as a full-text
    // string: "hello" gives hel, ell and llo. In "ab_cde%fgh" the run "ab" is too short and drops
    // out, which only widens the candidates.
    EXPECT_EQ(trigram_query("hello"), "\"hel\" \"ell\" \"llo\"");
    EXPECT_EQ(trigram_query("ab_cde%fgh"), "\"cde\" \"fgh\"");
    EXPECT_EQ(trigram_query("äöüß"), "\"äöü\" \"öüß\"");
    // A quote inside a trigram is doubled, as the full-text query syntax requires. The five
    // characters give three windows, and the middle one, a b between two quotes, becomes a string
    // with three quotes on either side.
    EXPECT_EQ(trigram_query("a\"b\"c"), "\"a\"\"b\" \"\"\"b\"\"\" \"b\"\"c\"");
    // Both windows of "aaaa" are the same, and a repeated trigram is written once.
    EXPECT_EQ(trigram_query("aaaa"), "\"aaa\"");
    EXPECT_EQ(trigram_query("ab"), std::nullopt);
    // No run reaches three characters, so there is nothing to look up. The next two cases decline
    // for other reasons: bytes that are not UTF-8, and a NUL, even though "abc" and "def" on
    // either side of it would be long enough.
    EXPECT_EQ(trigram_query("ab%cd_ef"), std::nullopt);
    EXPECT_EQ(trigram_query("\xFF\xFE\xFD"), std::nullopt);
    EXPECT_EQ(trigram_query(std::string("abc\0def", 7)), std::nullopt);
}

TEST(HistorySearch, IndexedSearchAnswersWhatTheScanAnswers)
{
    // A new file has its index from the start, so the rows are indexed as they are inserted and no
    // back-fill is needed before the comparison.
    HistoryFixture fixture;
    insert_texts(fixture, 0);
    expect_same_as_scan(fixture, true);
    expect_index_in_step(fixture);
}

TEST(HistorySearch, BackFillOfAnOlderFileThenRowsThatComeAndGo)
{
    HistoryFixture fixture;
    insert_texts(fixture, 0);
    drop_index(fixture);

    // The next open creates the index; until the back-fill ran the search scans.
    ASSERT_TRUE(history_open_and_migrate(fixture.context()));
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM TranscriptionsSearch"), "0");
    expect_same_as_scan(fixture, false);
    backfill(fixture);
    expect_same_as_scan(fixture, true);
    expect_index_in_step(fixture);

    // Inserted, updated, deleted, pulled, purged: the triggers follow.
    insert_texts(fixture, 30);
    // Row 1 was "Hello World" and must stop matching both words. Row 17 had only NULLs and gains
    // its first searchable text. The status change on row 2 touches no searched column and must
    // leave the row findable. Of the deleted ids, 3 and 4 come from the first batch and 25 is the
    // fourth row of the second.
    fixture.execute("UPDATE Transcriptions SET transcribed_text = 'changed to goodbye' WHERE id = 1");
    fixture.execute("UPDATE Transcriptions SET report_markdown = 'hello markdown' WHERE id = 17");
    fixture.execute("UPDATE Transcriptions SET sync_status = 'cloud' WHERE id = 2");
    ASSERT_TRUE(delete_history_records(fixture.context(), { 3, 4, 25 }));
    {
        auto writer = services::SyncPullWriter::open(fixture.context());
        ASSERT_TRUE(writer) << writer.error();
        // The fourth item is the first one again, with a new text.
        for (int i = 0; i < 4; ++i) {
            // The ids run pulled-0, pulled-1, pulled-2 and pulled-0 again, so the last write meets
            // a stored item. Its first text contained "hello" and the new one does not, so an old
            // entry left in the index would show in the comparison.
            std::string text = i < 3 ? fmt::format("Pulled hello number {}", i) : "Pulled again, world";
            auto item = services::decode_pulled_item(Json { { "id", fmt::format("pulled-{}", i % 3) }, { "created_at", "2024-03-02T08:00:00Z" },
                                                         { "content", { { "text", text } } } },
                {});
            ASSERT_TRUE(item);
            ASSERT_TRUE((*writer)->write(*item));
        }
        ASSERT_TRUE((*writer)->finish());
    }
    ASSERT_TRUE(history_purge_before(fixture.context(), std::chrono::sys_seconds(std::chrono::seconds(0))));
    expect_same_as_scan(fixture, true);
    expect_index_in_step(fixture);
}

TEST(HistorySearch, PartialBackFillStaysCorrectWhileRowsChange)
{
    HistoryFixture fixture;
    insert_texts(fixture, 0);
    drop_index(fixture);
    auto database = history_open_and_migrate(fixture.context());
    ASSERT_TRUE(database);

    // The newest five rows are indexed, the older ones not yet.
    ASSERT_EQ(backfill_search_index(*database, 5), 5);
    EXPECT_FALSE(search_index_ready(*database));
    insert_texts(fixture, 30);
    // Changes below and above the back-fill's cursor.
    fixture.execute("UPDATE Transcriptions SET transcribed_text = 'old row now says hello' WHERE id = 2");
    fixture.execute("UPDATE Transcriptions SET transcribed_text = 'indexed row now says hello' WHERE id = 20");
    // One row from each group goes: 1 was not indexed yet, 19 was indexed by the partial
    // back-fill, and 30 came with the second batch. Removing a row the index never held must not
    // upset it, and the later back-fill must not bring any of the three back.
    fixture.execute("DELETE FROM Transcriptions WHERE id IN (1, 19, 30)");
    expect_same_as_scan(fixture, false);

    backfill(fixture);
    // Readiness is asked through the connection opened before the back-fill, so the finished state
    // has to be visible there too.
    EXPECT_TRUE(search_index_ready(*database));
    expect_same_as_scan(fixture, true);
    expect_index_in_step(fixture);
}

TEST(HistorySearch, CommonOrSlowTermsFallBackToTheScan)
{
    HistoryFixture fixture;
    insert_texts(fixture, 0);
    insert_texts(fixture, 30);
    auto database = fixture.raw();
    // The limits are a number of candidates and a time budget. "hello" occurs in at least four
    // rows of each batch, so at least eight match: 100 lets them through and 3 does not. The
    // negative budget is used up before the search begins, which makes the slow case independent
    // of the machine's speed.
    EXPECT_TRUE(text_search_candidates(database, "hello", { 100, std::chrono::milliseconds(1000) }));
    EXPECT_FALSE(text_search_candidates(database, "hello", { 3, std::chrono::milliseconds(1000) }));
    EXPECT_FALSE(text_search_candidates(database, "hello", { 100, std::chrono::milliseconds(-1) }));
}

TEST(HistorySearch, PurgingEverythingLeavesAnEmptyReadyIndex)
{
    HistoryFixture fixture;
    insert_texts(fixture, 0);
    ASSERT_TRUE(purge_all_history(fixture.context()));
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM TranscriptionsSearch"), "0");
    insert_texts(fixture, 30);
    // No back-fill runs between the purge and this check, so the emptied index must still count as
    // complete and pick up the new rows by itself.
    expect_same_as_scan(fixture, true);
    expect_index_in_step(fixture);
}
