#pragma once

// A transaction on a connection: rolled back when it goes out of scope
// without `commit`, so an early return never leaves a half-written change.

#include "history/sqlite_database.h"

#include <expected>
#include <string>

namespace murmaline::history {

enum class TransactionKind {
    Deferred,
    // Takes the write lock at once, so a busy database fails (after the busy
    // time-out) before any work is done.
    Immediate,
};

class SqliteTransaction {
public:
    static std::expected<SqliteTransaction, std::string> begin(SqliteDatabase& database, TransactionKind kind = TransactionKind::Immediate);

    SqliteTransaction(SqliteTransaction&& other) noexcept;
    SqliteTransaction& operator=(SqliteTransaction&&) = delete;
    SqliteTransaction(SqliteTransaction const&) = delete;
    ~SqliteTransaction();

    std::expected<void, std::string> commit();
    // Ends the transaction keeping what was written so far when it is still
    // open: a failed statement has undone only itself, and the engine has
    // rolled back on its own after the errors where it must.
    std::expected<void, std::string> commit_if_open();

private:
    explicit SqliteTransaction(SqliteDatabase& database)
        : m_database(&database)
    {
    }

    SqliteDatabase* m_database;
    bool m_open = true;
};

}
