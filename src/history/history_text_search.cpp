#include "history/history_text_search.h"

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "history/history_search_index.h"

#include <sqlite3.h>

#include <set>
#include <vector>

namespace murmaline::history {

namespace chr = std::chrono;

namespace {

// A query with hundreds of trigrams is no more selective in practice than
// one with a few dozen, and each costs a look-up.
constexpr size_t max_trigrams = 48;

constexpr std::string_view select_candidates = "SELECT rowid FROM TranscriptionsSearch WHERE TranscriptionsSearch MATCH ?1 LIMIT ?2";

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The code points of a valid UTF-8 text, each as its bytes.
std::vector<std::string_view> code_points(std::string_view text)
{
    std::vector<std::string_view> points;
    size_t start = 0;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || !is_continuation(text[i])) {
            points.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return points;
}

// An FTS5 string: in double quotes, a double quote written twice.
std::string quoted(std::string_view text)
{
    std::string result = "\"";
    for (char c : text)
        result += c == '"' ? std::string("\"\"") : std::string(1, c);
    return result + "\"";
}

// Interrupts the connection's statements once the budget is spent, for as
// long as it lives. SQLite calls the handler every thousand steps of its
// machine, including those FTS5 makes while it walks its index.
class StatementDeadline {
public:
    StatementDeadline(SqliteDatabase& database, chr::milliseconds budget)
        : m_handle(database.handle())
        , m_deadline(chr::steady_clock::now() + budget)
    {
        sqlite3_progress_handler(m_handle, 1000, &StatementDeadline::check, this);
    }
    ~StatementDeadline() { sqlite3_progress_handler(m_handle, 0, nullptr, nullptr); }
    StatementDeadline(StatementDeadline const&) = delete;
    StatementDeadline& operator=(StatementDeadline const&) = delete;

    bool expired() const { return m_expired; }

private:
    static int check(void* self)
    {
        auto* deadline = static_cast<StatementDeadline*>(self);
        deadline->m_expired = chr::steady_clock::now() > deadline->m_deadline;
        return deadline->m_expired ? 1 : 0;
    }

    sqlite3* m_handle;
    chr::steady_clock::time_point m_deadline;
    bool m_expired = false;
};

// The ids the index finds, or none when there are too many or the look-up
// is too slow; an error for any other failure.
std::expected<std::optional<std::vector<int64_t>>, std::string> index_lookup(SqliteDatabase& database, std::string const& query, CandidateLimits const& limits)
{
    auto statement = database.prepare(select_candidates);
    if (!statement)
        return std::unexpected(statement.error());
    SqliteBinder binder(*statement);
    binder << std::string_view(query) << static_cast<int64_t>(limits.max_rows + 1);
    if (!binder.result())
        return std::unexpected(binder.result().error());
    StatementDeadline deadline(database, limits.budget);
    std::vector<int64_t> ids;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) {
            if (deadline.expired())
                return std::nullopt;
            return std::unexpected(stepped.error());
        }
        if (*stepped == StepResult::Done)
            break;
        ids.push_back(statement->column_int64(0));
    }
    if (ids.size() > limits.max_rows)
        return std::nullopt;
    return ids;
}

}

std::optional<std::string> trigram_query(std::string_view term)
{
    if (term.find('\0') != std::string_view::npos || !common::is_valid_utf8(term))
        return std::nullopt;
    std::vector<std::string_view> points = code_points(term);
    std::set<std::string_view> seen;
    std::string query;
    size_t run_start = 0;
    for (size_t i = 0; i <= points.size(); ++i) {
        bool wildcard = i < points.size() && (points[i] == "%" || points[i] == "_");
        if (i < points.size() && !wildcard)
            continue;
        for (size_t k = run_start; k + 3 <= i && seen.size() < max_trigrams; ++k) {
            auto begin = points[k].data();
            auto end = points[k + 2].data() + points[k + 2].size();
            std::string_view trigram(begin, static_cast<size_t>(end - begin));
            if (!seen.insert(trigram).second)
                continue;
            if (!query.empty())
                query += ' ';
            query += quoted(trigram);
        }
        run_start = i + 1;
    }
    if (query.empty())
        return std::nullopt;
    return query;
}

std::optional<std::string> text_search_candidates(SqliteDatabase& database, std::string_view term, CandidateLimits const& limits)
{
    auto query = trigram_query(term);
    if (!query || !search_index_ready(database))
        return std::nullopt;
    auto ids = index_lookup(database, *query, limits);
    if (!ids) {
        logging::warn(logging::Target::History, "History search index lookup failed, scanning instead: {}", ids.error());
        return std::nullopt;
    }
    if (!*ids)
        return std::nullopt;
    return Json(**ids).dump();
}

}
