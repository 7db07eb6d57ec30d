#pragma once

// Reading the rows of the list query into records.

#include "history/history_query.h"
#include "history/sqlite_statement.h"

#include <expected>
#include <string>
#include <vector>

namespace murmaline::history {

// Steps through the statement (columns in the list's order) and keeps the
// rows whose columns have the expected types.
std::expected<std::vector<HistoryRecord>, std::string> read_history_rows(SqliteStatement& statement);

// A stored timestamp as the list shows it: text, Unix seconds or
// milliseconds, or a real number of seconds, in local time; "-" for NULL.
std::string display_timestamp(SqliteStatement const& statement, int column);

}
