#include "history/history_search_index.h"

#include "common/log.h"
#include "history/history_schema.h"
#include "history/sqlite_transaction.h"

#include <atomic>

namespace murmaline::history {

namespace chr = std::chrono;

namespace {

// Trigrams folded to lower case (the index must find every row that
// SQLite's LIKE finds, and LIKE ignores ASCII case). The index keeps no
// positions (detail none): it answers which rows hold every trigram of a
// term, about half the size of a positional index, and the LIKE that follows
// does the rest. The table keeps its own copy of the texts, so that a row
// can be removed by its id alone, whether or not the back-fill reached it.
constexpr std::string_view create_table = "CREATE VIRTUAL TABLE IF NOT EXISTS TranscriptionsSearch USING fts5(\n"
                                          "transcribed_text, report_plain_text, report_markdown,\n"
                                          "tokenize = 'trigram case_sensitive 0', detail = none, columnsize = 0)";

// Every new row is indexed, even one without text, so that the lowest
// indexed id stays the back-fill's cursor.
constexpr std::string_view create_insert_trigger = "CREATE TRIGGER IF NOT EXISTS transcriptions_search_insert AFTER INSERT ON Transcriptions BEGIN\n"
                                                   "INSERT OR REPLACE INTO TranscriptionsSearch (rowid, transcribed_text, report_plain_text, report_markdown)\n"
                                                   "VALUES (new.id, new.transcribed_text, new.report_plain_text, new.report_markdown);\n"
                                                   "END";

constexpr std::string_view create_delete_trigger = "CREATE TRIGGER IF NOT EXISTS transcriptions_search_delete AFTER DELETE ON Transcriptions BEGIN\n"
                                                   "DELETE FROM TranscriptionsSearch WHERE rowid = old.id;\n"
                                                   "END";

// A row the back-fill has not reached yet is not in the index, so the
// update changes nothing for it; the back-fill reads its new texts later.
// A sync pull rewrites the texts of every pulled row, mostly unchanged.
constexpr std::string_view create_update_trigger = "CREATE TRIGGER IF NOT EXISTS transcriptions_search_update\n"
                                                   "AFTER UPDATE OF transcribed_text, report_plain_text, report_markdown ON Transcriptions\n"
                                                   "WHEN old.transcribed_text IS NOT new.transcribed_text OR old.report_plain_text IS NOT new.report_plain_text\n"
                                                   "OR old.report_markdown IS NOT new.report_markdown BEGIN\n"
                                                   "UPDATE TranscriptionsSearch SET transcribed_text = new.transcribed_text,\n"
                                                   "report_plain_text = new.report_plain_text, report_markdown = new.report_markdown\n"
                                                   "WHERE rowid = old.id;\n"
                                                   "END";

// The rows below the lowest indexed id are the ones the back-fill has not
// reached (with an empty index: every row). A batch takes the newest of
// them but adds them in ascending order: FTS5 writes out its pending data
// whenever an id is lower than the one before, so a descending insert would
// leave one tiny segment per row.
constexpr std::string_view backfill_batch = "INSERT INTO TranscriptionsSearch (rowid, transcribed_text, report_plain_text, report_markdown)\n"
                                            "SELECT id, transcribed_text, report_plain_text, report_markdown FROM (\n"
                                            "SELECT id, transcribed_text, report_plain_text, report_markdown FROM Transcriptions\n"
                                            "WHERE id < COALESCE((SELECT rowid FROM TranscriptionsSearch ORDER BY rowid LIMIT 1), 9223372036854775807)\n"
                                            "ORDER BY id DESC LIMIT ?1)\n"
                                            "ORDER BY id";

constexpr std::string_view select_complete = "SELECT NOT EXISTS (SELECT 1 FROM Transcriptions\n"
                                             "WHERE id < COALESCE((SELECT rowid FROM TranscriptionsSearch ORDER BY rowid LIMIT 1), 9223372036854775807))";

constexpr std::string_view select_exists = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TranscriptionsSearch'";

constexpr int64_t backfill_batch_rows = 5000;
constexpr chr::milliseconds min_backfill_pause { 10 };

bool is_missing_fts5(std::string const& error)
{
    return error.find("no such module") != std::string::npos;
}

}

std::expected<void, std::string> create_search_index(SqliteDatabase& database)
{
    if (auto created = sql_execute(database, create_table); !created) {
        if (!is_missing_fts5(created.error()))
            return created;
        static std::atomic<bool> logged = false;
        if (!logged.exchange(true))
            logging::warn(logging::Target::History, "History search index unavailable: {}", created.error());
        return {};
    }
    for (auto statement : { create_insert_trigger, create_delete_trigger, create_update_trigger }) {
        if (auto created = sql_execute(database, statement); !created)
            return created;
    }
    return {};
}

std::expected<void, std::string> drop_search_index(SqliteDatabase& database)
{
    for (auto statement : { "DROP TRIGGER IF EXISTS transcriptions_search_insert", "DROP TRIGGER IF EXISTS transcriptions_search_delete",
             "DROP TRIGGER IF EXISTS transcriptions_search_update", "DROP TABLE IF EXISTS TranscriptionsSearch" }) {
        if (auto dropped = sql_execute(database, statement); !dropped)
            return dropped;
    }
    return {};
}

std::expected<int64_t, std::string> backfill_search_index(SqliteDatabase& database, int64_t rows)
{
    auto transaction = SqliteTransaction::begin(database);
    if (!transaction)
        return std::unexpected(transaction.error());
    auto statement = database.prepare(backfill_batch);
    if (!statement)
        return std::unexpected(statement.error());
    if (auto ran = (SqliteBinder(*statement) << rows).run(); !ran)
        return std::unexpected(ran.error());
    int64_t added = database.changes();
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return added;
}

bool search_index_exists(SqliteDatabase& database)
{
    auto statement = database.prepare(select_exists);
    if (!statement)
        return false;
    auto stepped = statement->step();
    return stepped && *stepped == StepResult::Row;
}

bool search_index_ready(SqliteDatabase& database)
{
    auto statement = database.prepare(select_complete);
    if (!statement)
        return false;
    auto stepped = statement->step();
    return stepped && *stepped == StepResult::Row && statement->column_int64(0) == 1;
}

void complete_search_index(HistoryContext const& context, common::Sleeper& sleeper)
{
    auto database = history_open_and_migrate(context);
    if (!database)
        return;
    if (!search_index_exists(*database))
        return;
    auto started = chr::steady_clock::now();
    int64_t total = 0;
    while (true) {
        auto batch_started = chr::steady_clock::now();
        auto added = backfill_search_index(*database, backfill_batch_rows);
        if (!added) {
            logging::warn(logging::Target::History, "History search index back-fill stopped after {} rows: {}", total, added.error());
            return;
        }
        if (*added == 0)
            break;
        total += *added;
        auto took = chr::duration_cast<chr::milliseconds>(chr::steady_clock::now() - batch_started);
        sleeper.sleep_for(std::max(took, min_backfill_pause));
    }
    if (total > 0) {
        auto took = chr::duration_cast<chr::milliseconds>(chr::steady_clock::now() - started);
        logging::info(logging::Target::History, "History search index built: {} rows in {} ms", total, took.count());
    }
}

}
