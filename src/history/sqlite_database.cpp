/*
 * Wraps one SQLite connection: opening it with private file permissions, running SQL, preparing
 * statements and reading the connection's state. open returns a database only after the busy
 * timeout and foreign keys are set, so the other methods can rely on both. Failures are returned
 * as SQLite's or the system's message text.
 */
#include "history/sqlite_database.h"

#include "common/command_runner.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace murmaline::history {

namespace {

// How long a call waits for another connection's lock before it reports that the database is busy.
constexpr int busy_timeout_ms = 5000;

// SQLite creates a missing file with mode 0644 (less the umask). Creating it
// empty first with 0600 keeps the history private; an empty file is a valid
// new database, and the journal inherits the file's mode.
std::expected<void, std::string> create_private_file(std::filesystem::path const& path)
{
    // A URI file name ("file:...") is SQLite's to interpret.
    if (path.native().starts_with("file:"))
        return {};
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // The usual case after the first run; an existing file keeps its mode and contents.
        if (errno == EEXIST)
            return {};
        return std::unexpected(common::os_error_text(errno));
    }
    ::close(fd);
    return {};
}

std::string message_of(sqlite3* handle, int code)
{
    // The connection's message is more specific, but there is no connection when SQLite could not
    // allocate one.
    if (handle)
        return sqlite3_errmsg(handle);
    return sqlite3_errstr(code);
}

}

void SqliteDatabase::Closer::operator()(sqlite3* handle) const
{
    // Statements are finalized by their owners before the connection goes;
    // sqlite3_close_v2 still waits for any that outlive it.
    sqlite3_close_v2(handle);
}

std::expected<SqliteDatabase, std::string> SqliteDatabase::open(std::filesystem::path const& path)
{
    if (auto created = create_private_file(path); !created)
        return std::unexpected(created.error());
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so one connection must not be used by two threads
    // at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Taken over before the code is checked, because a failed open usually still returns a handle
    // that has to be closed.
    std::unique_ptr<sqlite3, Closer> handle(raw);
    if (code != SQLITE_OK)
        return std::unexpected(message_of(handle.get(), code));
    sqlite3_extended_result_codes(handle.get(), 1);
    sqlite3_busy_timeout(handle.get(), busy_timeout_ms);
    int enabled = 0;
    // SQLite sets foreign keys per connection, and the ON DELETE rules of the schema depend on
    // them. The resulting state is read back, and a connection without them is refused.
    code = sqlite3_db_config(handle.get(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled);
    if (code != SQLITE_OK || enabled != 1)
        return std::unexpected(message_of(handle.get(), code));
    return SqliteDatabase(std::move(handle));
}

std::expected<void, std::string> SqliteDatabase::execute(std::string_view sql)
{
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int code = sqlite3_exec(m_handle.get(), text.c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return {};
    // Copied before sqlite3_free releases the buffer.
    std::string error = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return std::unexpected(error);
}

std::expected<SqliteStatement, std::string> SqliteDatabase::prepare(std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    // The length is passed along, so the view needs no terminator. Only the first statement in the
    // text is compiled.
    int code = sqlite3_prepare_v2(m_handle.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(message_of(m_handle.get(), code));
    }
    return SqliteStatement(m_handle.get(), statement);
}

int64_t SqliteDatabase::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_handle.get());
}

int64_t SqliteDatabase::changes() const
{
    return sqlite3_changes64(m_handle.get());
}

bool SqliteDatabase::in_transaction() const
{
    // Autocommit is off exactly between BEGIN and the matching COMMIT or ROLLBACK.
    return sqlite3_get_autocommit(m_handle.get()) == 0;
}

std::string SqliteDatabase::error_message() const
{
    return sqlite3_errmsg(m_handle.get());
}

}
