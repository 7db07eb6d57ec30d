#pragma once

// The text search index of the history: an FTS5 table of trigrams over the
// three searched columns of Transcriptions, kept in step by triggers. The
// index only narrows the rows a search looks at; the search still applies
// its LIKE to them, so the answer is the same with or without it.
//
// Rows that predate the index are added by a back-fill, newest first, in
// short transactions. Because row ids only grow (AUTOINCREMENT) and the
// triggers index every new row, the rows still missing are exactly those
// below the lowest indexed id: that is the back-fill's cursor, and the
// index is complete when no row lies below it. An older build that opens
// the file keeps the index in step through the same triggers.

#include "common/clock.h"
#include "history/history_paths.h"
#include "history/sqlite_database.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace murmaline::history {

// The names of the index's schema objects (the table and its triggers).
inline constexpr std::array<std::string_view, 4> search_index_objects {
    "TranscriptionsSearch",
    "transcriptions_search_insert",
    "transcriptions_search_delete",
    "transcriptions_search_update",
};

// Creates the index table and its triggers when missing. Without FTS5 in
// this SQLite nothing is created (logged once): searches then scan.
std::expected<void, std::string> create_search_index(SqliteDatabase& database);

// Drops the table and its triggers, so that emptying Transcriptions does not
// delete its rows from the index one by one.
std::expected<void, std::string> drop_search_index(SqliteDatabase& database);

// Indexes up to `rows` more of the rows that predate the index, in one
// transaction; answers how many it added (0 once the index is complete).
std::expected<int64_t, std::string> backfill_search_index(SqliteDatabase& database, int64_t rows);

bool search_index_exists(SqliteDatabase& database);
// True when the index exists and covers every row.
bool search_index_ready(SqliteDatabase& database);

// Back-fills the whole index in batches, pausing after each batch for as
// long as it took so that dictations and lists get the database in between,
// and logs the rows and time it took when there was work to do.
void complete_search_index(HistoryContext const& context, common::Sleeper& sleeper);

}
