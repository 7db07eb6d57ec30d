#pragma once

// One prepared statement. Values are always bound as parameters (indexes
// start at 1); the SQL text itself is fixed by the program.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace murmaline::history {

enum class ColumnType { Integer, Real, Text, Blob, Null };

enum class StepResult { Row, Done };

class SqliteStatement {
public:
    std::expected<void, std::string> bind_null(int index);
    std::expected<void, std::string> bind(int index, int64_t value);
    std::expected<void, std::string> bind(int index, double value);
    // The text is copied by SQLite, so the view may die after the call.
    std::expected<void, std::string> bind(int index, std::string_view value);
    std::expected<void, std::string> bind(int index, std::optional<int64_t> const& value);
    std::expected<void, std::string> bind(int index, std::optional<double> const& value);
    std::expected<void, std::string> bind(int index, std::optional<std::string> const& value);
    // A boolean as 1 or 0, absent as NULL.
    std::expected<void, std::string> bind(int index, std::optional<bool> const& value);
    // Refuse accidental conversions (a `char const*` would become a bool).
    std::expected<void, std::string> bind(int index, char const* value) = delete;

    // Advances to the next row, or reports that the statement is done.
    std::expected<StepResult, std::string> step();
    // Steps until done: for statements that answer no rows.
    std::expected<void, std::string> run();
    // Makes the statement ready to run again; bindings are kept.
    void reset();

    int column_count() const;
    ColumnType column_type(int column) const;
    int64_t column_int64(int column) const;
    double column_double(int column) const;
    // The text of a column; valid until the next step, reset or read of the
    // same column in another type.
    std::string_view column_text(int column) const;

private:
    friend class SqliteDatabase;
    SqliteStatement(sqlite3* database, sqlite3_stmt* statement)
        : m_database(database)
        , m_statement(statement)
    {
    }
    std::expected<void, std::string> check_bind(int code);

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* m_database;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// Binds values to parameters 1, 2, 3, ... in turn and keeps the first
// failure: `SqliteBinder(statement) << a << b << std::nullopt;`.
class SqliteBinder {
public:
    explicit SqliteBinder(SqliteStatement& statement)
        : m_statement(statement)
    {
    }

    template<typename T>
    SqliteBinder& operator<<(T const& value)
    {
        ++m_index;
        if (m_result) {
            if constexpr (std::is_same_v<T, std::nullopt_t>)
                m_result = m_statement.bind_null(m_index);
            else
                m_result = m_statement.bind(m_index, value);
        }
        return *this;
    }

    std::expected<void, std::string> const& result() const { return m_result; }
    // Runs the statement to its end once every value is bound.
    std::expected<void, std::string> run()
    {
        if (!m_result)
            return m_result;
        return m_statement.run();
    }

private:
    SqliteStatement& m_statement;
    int m_index = 0;
    std::expected<void, std::string> m_result;
};

}
