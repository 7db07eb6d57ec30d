#pragma once

// The schema of the history database and its migrations. Every operation
// opens its own connection through `history_open_and_migrate`, so an older
// file is brought up to date by whichever operation touches it first.

#include "history/history_paths.h"
#include "history/sqlite_database.h"

#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace murmaline::history {

// Resolves the path, makes the legacy copy when there is no database yet,
// creates the folder, opens the file and brings the schema up to date.
std::expected<SqliteDatabase, std::string> history_open_and_migrate(HistoryContext const& context);

// The column names of a table; empty when the table does not exist.
std::expected<std::set<std::string>, std::string> table_columns(SqliteDatabase& database, std::string_view table);

// Runs one statement without parameters.
std::expected<void, std::string> sql_execute(SqliteDatabase& database, std::string_view sql);

}
