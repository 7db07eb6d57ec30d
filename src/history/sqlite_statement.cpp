/*
 * Wraps one SQLite prepared statement: values are bound, rows are stepped through and columns
 * read, then reset allows another run. The bind overloads pass the engine's code through
 * check_bind, and step sorts its code into row, done or failure. Error text comes from the
 * connection, which the statement does not own, so the connection must stay open as long as the
 * statement is used. A statement that has been stepped needs reset before new values can be bound.
 */
#include "history/sqlite_statement.h"

#include <sqlite3.h>

namespace murmaline::history {

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

// The message is the connection's latest one, so it is copied here before another call on that
// connection can replace it.
std::expected<void, std::string> SqliteStatement::check_bind(int code)
{
    if (code == SQLITE_OK)
        return {};
    return std::unexpected(std::string(sqlite3_errmsg(m_database)));
}

std::expected<void, std::string> SqliteStatement::bind_null(int index)
{
    return check_bind(sqlite3_bind_null(m_statement.get(), index));
}

std::expected<void, std::string> SqliteStatement::bind(int index, int64_t value)
{
    return check_bind(sqlite3_bind_int64(m_statement.get(), index, value));
}

std::expected<void, std::string> SqliteStatement::bind(int index, double value)
{
    return check_bind(sqlite3_bind_double(m_statement.get(), index, value));
}

std::expected<void, std::string> SqliteStatement::bind(int index, std::string_view value)
{
    // The length is passed along, so the view needs no terminating zero. A view whose data pointer
    // is null binds NULL, while an empty std::string binds empty text.
    return check_bind(sqlite3_bind_text64(m_statement.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, std::string> SqliteStatement::bind(int index, std::optional<int64_t> const& value)
{
    return value ? bind(index, *value) : bind_null(index);
}

std::expected<void, std::string> SqliteStatement::bind(int index, std::optional<double> const& value)
{
    return value ? bind(index, *value) : bind_null(index);
}

std::expected<void, std::string> SqliteStatement::bind(int index, std::optional<std::string> const& value)
{
    // The explicit view picks the text overload; a bare std::string would fit the optional
    // overload equally well and be ambiguous.
    return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

std::expected<void, std::string> SqliteStatement::bind(int index, std::optional<bool> const& value)
{
    // A plain int would convert to int64_t and double equally well, so the type is spelled out.
    return value ? bind(index, int64_t { *value ? 1 : 0 }) : bind_null(index);
}

std::expected<StepResult, std::string> SqliteStatement::step()
{
    int code = sqlite3_step(m_statement.get());
    if (code == SQLITE_ROW)
        return StepResult::Row;
    if (code == SQLITE_DONE)
        return StepResult::Done;
    return std::unexpected(std::string(sqlite3_errmsg(m_database)));
}

// Rows are stepped over and lost. The statement is not reset here, so the caller does that before
// binding again.
std::expected<void, std::string> SqliteStatement::run()
{
    while (true) {
        auto stepped = step();
        if (!stepped)
            return std::unexpected(stepped.error());
        if (*stepped == StepResult::Done)
            return {};
    }
}

void SqliteStatement::reset()
{
    // The returned code is dropped because it repeats the failure of the last step, which step has
    // already returned.
    sqlite3_reset(m_statement.get());
}

int SqliteStatement::column_count() const
{
    return sqlite3_column_count(m_statement.get());
}

ColumnType SqliteStatement::column_type(int column) const
{
    switch (sqlite3_column_type(m_statement.get(), column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Real;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

// NULL reads as 0, so column_type is needed to tell the two apart, and it must be asked before a
// read converts the value.
int64_t SqliteStatement::column_int64(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

double SqliteStatement::column_double(int column) const
{
    return sqlite3_column_double(m_statement.get(), column);
}

std::string_view SqliteStatement::column_text(int column) const
{
    // Fetching the text comes first because it converts the value to UTF-8, and the byte count
    // then measures that form: the integer 42 gives "42" and 2 bytes. NULL gives an empty view,
    // just as empty text does.
    auto const* text = sqlite3_column_text(m_statement.get(), column);
    if (!text)
        return {};
    return { reinterpret_cast<char const*>(text), static_cast<size_t>(sqlite3_column_bytes(m_statement.get(), column)) };
}

}
