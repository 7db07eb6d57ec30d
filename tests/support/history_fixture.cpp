/*
 * Gives a test a throwaway history with two ways in: `insert` goes through the history code with
 * the fixture's context, while `rows`, `scalar` and `execute` run SQL on a separate connection
 * from `raw`. Errors turn into exceptions, so a test stops at the step that failed. Helpers for
 * UTC times and for switching the process's time zone complete it.
 */
#include "support/history_fixture.h"

#include "history/history_time.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace murmaline::testing {

HistoryFixture::HistoryFixture()
{
    // Paths that are derived from HOME through this environment also end up in the temporary
    // folder.
    m_env.set("HOME", (m_dir / "home").string());
    m_env.set("MURMALINE_HISTORY_DB_PATH", db_path().string());
}

std::filesystem::path HistoryFixture::make_file(std::filesystem::path const& path) const
{
    write_text_file(path, "audio bytes");
    return path;
}

history::SqliteDatabase HistoryFixture::raw() const
{
    auto database = history::SqliteDatabase::open(db_path());
    if (!database)
        throw std::runtime_error(database.error());
    return std::move(*database);
}

std::vector<std::vector<std::string>> HistoryFixture::rows(std::string const& sql) const
{
    // Declared before the statement so that it is destroyed after it; a statement must not outlive
    // its connection.
    auto database = raw();
    auto statement = database.prepare(sql);
    if (!statement)
        throw std::runtime_error(statement.error() + " in " + sql);
    std::vector<std::vector<std::string>> result;
    while (true) {
        auto stepped = statement->step();
        if (!stepped)
            throw std::runtime_error(stepped.error());
        // Reaching the end is the normal way out, so a query without matches gives an empty list
        // and not an error.
        if (*stepped == history::StepResult::Done)
            return result;
        std::vector<std::string> row;
        for (int column = 0; column < statement->column_count(); ++column)
            row.push_back(statement->column_type(column) == history::ColumnType::Null ? "NULL" : std::string(statement->column_text(column)));
        result.push_back(std::move(row));
    }
}

std::string HistoryFixture::scalar(std::string const& sql) const
{
    auto result = rows(sql);
    // Only a result without rows or columns counts as missing. A NULL value comes back as the text
    // "NULL", and further rows or columns are ignored.
    if (result.empty() || result.front().empty())
        throw std::runtime_error("no value for " + sql);
    return result.front().front();
}

void HistoryFixture::execute(std::string const& sql) const
{
    auto database = raw();
    if (auto done = database.execute(sql); !done)
        throw std::runtime_error(done.error() + " in " + sql);
}

history::NewHistoryRecord HistoryFixture::dictation(std::string text, std::string const& timestamp)
{
    history::NewHistoryRecord record;
    record.transcribed_text = std::move(text);
    record.duration_seconds = 2.5;
    record.timestamp = utc(timestamp);
    record.audio_timestamp_start = record.timestamp;
    return record;
}

int64_t HistoryFixture::insert(history::NewHistoryRecord const& record) const
{
    auto id = history::history_insert_transcription(context(), record);
    if (!id)
        throw std::runtime_error(id.error());
    return *id;
}

std::chrono::system_clock::time_point utc(std::string const& text)
{
    auto parsed = history::parse_utc_datetime(text, history::Fraction::None);
    if (!parsed)
        throw std::runtime_error("bad time " + text);
    return std::chrono::system_clock::time_point(parsed->seconds.time_since_epoch());
}

ScopedTimeZone::ScopedTimeZone(char const* zone)
{
    // Copied into a string because the setenv below may invalidate the pointer from getenv. If TZ
    // was not set, `m_previous` stays empty, and the destructor removes the variable again.
    if (char const* previous = std::getenv("TZ"))
        m_previous = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Puts back what this object found, so nested objects have to end in the reverse order of their
// creation.
ScopedTimeZone::~ScopedTimeZone()
{
    if (m_previous)
        ::setenv("TZ", m_previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}
