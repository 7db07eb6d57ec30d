/*
 * Ties a SQLite transaction to the lifetime of an object: begin opens it, commit ends it, and the
 * destructor rolls back one that is still open. The object points at the connection wrapper, which
 * must not be moved or destroyed before it.
 */
#include "history/sqlite_transaction.h"

#include <utility>

namespace murmaline::history {

std::expected<SqliteTransaction, std::string> SqliteTransaction::begin(SqliteDatabase& database, TransactionKind kind)
{
    auto begun = database.execute(kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!begun)
        return std::unexpected(begun.error());
    return SqliteTransaction(database);
}

// The source gives up its claim, so the temporary that begin moves into its result does not roll
// back the new transaction when it dies.
SqliteTransaction::SqliteTransaction(SqliteTransaction&& other) noexcept
    : m_database(other.m_database)
    , m_open(std::exchange(other.m_open, false))
{
}

SqliteTransaction::~SqliteTransaction()
{
    // After a commit m_open is false, which spares a later transaction on the same connection. The
    // engine is asked too, since ROLLBACK with no open transaction is an error.
    if (m_open && m_database->in_transaction())
        (void)m_database->execute("ROLLBACK");
}

std::expected<void, std::string> SqliteTransaction::commit()
{
    auto committed = m_database->execute("COMMIT");
    // A commit that failed (a busy database) leaves the transaction open; the
    // destructor then rolls it back.
    m_open = m_database->in_transaction();
    return committed;
}

std::expected<void, std::string> SqliteTransaction::commit_if_open()
{
    // COMMIT would fail with no transaction open, so that case counts as success and leaves the
    // destructor nothing to do.
    if (!m_database->in_transaction()) {
        m_open = false;
        return {};
    }
    return commit();
}

}
