#pragma once

// A connection to one SQLite database file. The connection is owned by one
// thread at a time: it is opened without SQLite's per-connection mutex.
// Every connection enforces foreign keys, waits up to 5000 ms for a busy
// database and reports extended result codes.

#include "history/sqlite_statement.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace murmaline::history {

class SqliteDatabase {
public:
    // Opens (and creates when missing) the file read-write. A file created
    // here gets mode 0600, and SQLite gives its journal the same mode.
    static std::expected<SqliteDatabase, std::string> open(std::filesystem::path const& path);

    SqliteDatabase(SqliteDatabase&&) noexcept = default;
    SqliteDatabase& operator=(SqliteDatabase&&) noexcept = default;

    // Runs SQL text without parameters: one statement or a batch of them.
    // Never pass text built from outside input; bind it in a statement.
    std::expected<void, std::string> execute(std::string_view sql);
    std::expected<SqliteStatement, std::string> prepare(std::string_view sql);

    int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int64_t changes() const;
    // True while a transaction begun with BEGIN is open.
    bool in_transaction() const;
    // The engine's message for the most recent failure.
    std::string error_message() const;

    sqlite3* handle() const { return m_handle.get(); }

private:
    struct Closer {
        void operator()(sqlite3* handle) const;
    };
    explicit SqliteDatabase(std::unique_ptr<sqlite3, Closer> handle)
        : m_handle(std::move(handle))
    {
    }

    std::unique_ptr<sqlite3, Closer> m_handle;
};

}
