#pragma once

// Removing rows and the recordings nobody uses any more. Rows go first, in
// one transaction; files are deleted only after it committed, and only files
// inside the recordings folder.

#include "history/history_paths.h"
#include "history/sqlite_database.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::history {

// Deletes every row older than `cutoff` (UTC), then the recordings no row
// uses, then their files. Success without opening anything with the kill
// switch on.
std::expected<void, std::string> history_purge_before(HistoryContext const& context, std::chrono::sys_seconds cutoff);

// The first column of every row of `select`, trimmed; NULL, non-text and
// blank values are skipped.
std::expected<std::vector<std::string>, std::string> query_file_paths(SqliteDatabase& database, std::string_view select);
// The same over a statement already prepared and bound.
std::expected<std::vector<std::string>, std::string> read_file_paths(SqliteStatement& statement);

// Deletes each path that lies inside the recordings folder and is a regular
// file; a failure is logged ("Failed to remove audio file {}: {}") and the
// next path is tried.
void remove_audio_files(HistoryContext const& context, std::vector<std::string> const& paths);

}
