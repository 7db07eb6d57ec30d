// History at scale: a generated database of 100,000 rows sharing 20,000
// recordings. Times the default page of the list, a deep page, a text search
// that matches nothing and one that matches 1 %, each against the sqlite3
// command running the same SELECT on the same file (its `.timer` figure);
// then a retention purge of half the rows, and a pull of 10,000 items from
// the local service.

#include "backend/backend_client.h"
#include "common/command_runner.h"
#include "history/history_purge.h"
#include "history/history_query.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "services/sync_service.h"
#include "support/local_service.h"
#include "support/manual_clock.h"
#include "support/test_app.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <regex>
#include <stdexcept>

using namespace murmaline;
using namespace murmaline::history;

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// rows must be a multiple of recordings, because generate divides them as integers. With 10 rows
// and 3 recordings it would get 3 rows per recording, and row 10 would point at a recording 4 that
// was never inserted.
struct Scale {
    int rows;
    int recordings;
    int runs;
};

// Unix seconds of the first row. It is fixed so that the data set is the same in each run, and
// main derives the purge cutoff from it.
constexpr int64_t base_time = 1'700'000'000;

// The SELECT our query runs, with its parameters written in as literals.
std::string literal_select(HistoryFilters const& filters)
{
    // The values are collected in the order of the placeholders: the text parameters, then limit,
    // then offset. If the builder's SQL changes that order, the literals land in the wrong places.
    HistorySelect select = build_history_select(filters);
    std::vector<std::string> values;
    for (auto const& text : select.text_parameters) {
        std::string quoted = "'";
        // A quote inside the text is doubled, as SQL literals need: it's becomes 'it''s'.
        for (char c : text)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        values.push_back(quoted + "'");
    }
    values.push_back(std::to_string(select.limit));
    values.push_back(std::to_string(select.offset));
    std::string sql;
    size_t next = 0;
    // Only the builder's SQL is scanned, not the inserted values, so a question mark within a
    // search text stays as it is. Newlines become spaces to keep the statement on one line of the
    // script.
    for (char c : select.sql) {
        if (c == '?' && next < values.size())
            sql += values[next++];
        else
            sql += c == '\n' ? ' ' : c;
    }
    return sql + ";";
}

// The plain form: one SELECT joining every row before the page is cut.
std::string plain_select(std::string const& where, int64_t offset)
{
    // The page size of 200 is written in here, while literal_select takes its limit from the
    // builder. A change of the default page size has to be made here too, or the two forms fetch
    // different amounts.
    return "SELECT T.id, T.timestamp, AR.file_path, COALESCE(NULLIF(AR.duration_seconds, 0), T.duration_seconds, 0), T.profile_id, "
           "T.transcription_latency_seconds, T.transcribed_text, T.primary_stt_text, T.secondary_stt_text, T.report_markdown, T.report_plain_text, "
           "T.report_html, T.artifact_type, T.report_type, T.expected_transcription, T.stt_model_used, T.windows_username, T.sync_id, T.sync_status, "
           "T.sync_expires_at, T.sync_source_device_id, T.sync_has_audio, T.transcription_status, T.transcription_error "
           "FROM Transcriptions T LEFT JOIN AudioRecordings AR ON T.audio_recording_id = AR.id "
        + where + " ORDER BY T.timestamp DESC LIMIT 200 OFFSET " + std::to_string(offset) + ";";
}

// Turns an error into an exception. main does not catch it, so a failed step ends the benchmark
// instead of giving a misleading time.
void check(std::expected<void, std::string> const& result)
{
    if (!result)
        throw std::runtime_error(result.error());
}

// Rows i = 1..n a minute apart; every fifth row starts a new recording; one
// row in a hundred mentions "needle".
void generate(HistoryContext const& context, fs::path const& recordings, Scale const& scale)
{
    auto database = history_open_and_migrate(context);
    if (!database)
        throw std::runtime_error(database.error());
    // Both scales give 5: 100,000 / 20,000 and 2,000 / 400.
    int per_recording = scale.rows / scale.recordings;
    // One transaction around both inserts, so that the rows are committed once and not per
    // statement.
    check(database->execute("BEGIN"));
    // A recording takes the time of its first row: recording 2 gets base_time + 1 * 5 * 60, which
    // is the 300 seconds that row 6 also gets below.
    check(database->execute(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                                        "INSERT INTO AudioRecordings (file_path, timestamp_start, duration_seconds) "
                                        "SELECT '{1}/rec-' || i || '.ogg', strftime('%Y-%m-%d %H:%M:%S', {2} + (i - 1) * {3} * 60, 'unixepoch'), 4.5 FROM n",
        scale.recordings, recordings.string(), base_time, per_recording)));
    // The recording id comes from integer division: rows 1 to 5 give 1, row 6 gives (6 - 1) / 5 +
    // 1 = 2. This relies on the ids of AudioRecordings counting up from 1, so the database has to
    // be new.
    check(database->execute(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                                        "INSERT INTO Transcriptions (audio_recording_id, profile_id, duration_seconds, transcribed_text, stt_model_used, timestamp, "
                                        "transcription_latency_seconds, windows_username, sync_status) "
                                        "SELECT (i - 1) / {1} + 1, 3, 4.5, 'Dictation number ' || i || CASE WHEN i % 100 = 0 THEN ' with a needle' ELSE ' about the weather' END "
                                        "|| ' and a few more words to make it a typical paragraph of dictated text.', 'model-a', "
                                        "strftime('%Y-%m-%d %H:%M:%S', {2} + (i - 1) * 60, 'unixepoch'), 1.2, 'user', 'local' FROM n",
        scale.rows, per_recording, base_time)));
    check(database->execute("COMMIT"));
    fs::create_directories(recordings);
    // The files only have to exist under the names stored in the database, so that the purge has
    // something on disk to work on; their content is not audio.
    for (int i = 1; i <= scale.recordings; ++i) {
        std::FILE* file = std::fopen((recordings / fmt::format("rec-{}.ogg", i)).c_str(), "w");
        if (file) {
            std::fputs("audio", file);
            std::fclose(file);
        }
    }
}

double median(std::vector<double> values)
{
    // The list is taken by value, so sorting leaves the caller's order alone. For an even count
    // this picks the upper of the two middle values: with the two smoke runs, the slower one.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double ms_since(chr::steady_clock::time_point start)
{
    return chr::duration<double, std::milli>(chr::steady_clock::now() - start).count();
}

// Our side: the list query as the command runs it (open, migrate, query, rows).
double time_ours(HistoryContext const& context, HistoryFilters const& filters, int runs, size_t& rows)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto started = chr::steady_clock::now();
        auto records = query_history(context, filters);
        times.push_back(ms_since(started));
        if (!records)
            throw std::runtime_error(records.error());
        // Each run overwrites the count, so the caller sees that of the last run.
        rows = records->size();
    }
    return median(times);
}

// The sqlite3 command: the same SELECT `runs` times in one session; the mean
// of its `.timer` real times (they have millisecond steps).
double time_reference(fs::path const& db, std::string const& sql, int runs)
{
    // The rows go to /dev/null so that printing them costs little and the captured output holds
    // mainly the timer lines. The timer covers each statement alone, which leaves the start of the
    // sqlite3 process out of the figure.
    std::string script = ".timer on\n.output /dev/null\n";
    for (int i = 0; i < runs; ++i)
        script += sql + "\n";
    common::CommandRequest request;
    request.argv = { "sqlite3", "-readonly", db.string() };
    request.input = script;
    auto output = common::system_command_runner().run(request);
    if (!output || !output->success())
        throw std::runtime_error("sqlite3 failed");
    std::regex real(R"(Run Time: real ([0-9.]+))");
    std::vector<double> times;
    // The timer prints seconds, so 0.012 becomes 12 ms.
    for (auto it = std::sregex_iterator(output->stdout_text.begin(), output->stdout_text.end(), real); it != std::sregex_iterator(); ++it)
        times.push_back(std::stod((*it)[1]) * 1000);
    if (times.empty())
        throw std::runtime_error("no timer lines");
    return std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
}

// Ours against the sqlite3 command running our SELECT; the plain one-join
// form's time is shown beside them.
void compare(char const* name, HistoryContext const& context, fs::path const& db, HistoryFilters const& filters, std::string const& where, int runs)
{
    size_t rows = 0;
    double ours = time_ours(context, filters, runs, rows);
    double reference = time_reference(db, literal_select(filters), runs);
    double plain = time_reference(db, plain_select(where, filters.offset.value_or(0)), runs);
    fmt::print("{} ratio={:.2f} ours={:.3f}ms reference={:.3f}ms plain_select={:.3f}ms rows={}\n", name, reference > 0 ? ours / reference : 0.0, ours, reference,
        plain, rows);
}

// A pull of `count` items from the local service into an empty history, then
// the same pull again (every item an update).
void bench_pull(int count)
{
    // The ids are all different, so the first pull has no repeats within itself. The whole answer
    // is built before any timing starts.
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back({ { "id", fmt::format("item-{:05}", i) }, { "created_at", "2024-05-01T08:00:00Z" }, { "expires_at", "2024-06-01T00:00:00Z" },
            { "source_device_id", "dev-2" }, { "has_audio_stored", false },
            { "content", { { "text", fmt::format("Pulled dictation {} with a few words of text in it.", i) }, { "primary_text", "primary" } } },
            { "metadata", { { "model_used", "model-a" }, { "duration_seconds", 4.5 }, { "profile_id", 3 }, { "original_timestamp", "2024-05-01T07:59:00Z" } } } });
    testing::LocalService service;
    service.on("GET", "/sync/list", testing::ScriptedAnswer::json(items));
    testing::TestApp test;
    auto client = backend::backend_client_new(service.url(), "key");
    // Both rounds share one TestApp, and the second depends on what the first stored in it. The
    // target is only printed, not enforced.
    for (char const* name : { "history_sync_pull_new", "history_sync_pull_again" }) {
        auto started = chr::steady_clock::now();
        auto pulled = services::sync_pull(test.app(), client);
        double ms = ms_since(started);
        if (!pulled)
            throw std::runtime_error(pulled.error());
        fmt::print("{} items={} ms={:.1f} target_ms=2000\n", name, *pulled, ms);
    }
}

}

int main()
{
    // The variable only has to be set; its value is not looked at.
    bool smoke = std::getenv("MURMALINE_BENCH_SMOKE") != nullptr;
    Scale scale = smoke ? Scale { 2'000, 400, 2 } : Scale { 100'000, 20'000, 15 };
    testing::TempDir dir;
    common::MapEnv env;
    testing::ManualClock clock;
    fs::path db = dir / "history.db";
    // Must be set before the context is first used, so that the benchmark works on the temporary
    // database and not on the user's own history.
    env.set("MURMALINE_HISTORY_DB_PATH", db.string());
    HistoryContext context { env, clock, std::nullopt };
    generate(context, recordings_dir(context), scale);
    fmt::print("history dataset rows={} recordings={} file_bytes={}\n", scale.rows, scale.recordings, fs::file_size(db));

    HistoryFilters page;
    compare("history_list_default_page", context, db, page, "", scale.runs);
    HistoryFilters deep;
    // The last full page: offset 99,800 of 100,000 rows, or 1,800 of 2,000 in a smoke run.
    deep.offset = scale.rows - 200;
    compare("history_list_deep_page", context, db, deep, "", scale.runs);
    HistoryFilters none;
    // Occurs in none of the generated texts, so the plain form finds nothing that would let its
    // LIMIT end the search early.
    none.text_contains = "zzqx";
    compare("history_search_no_match", context, db, none,
        "WHERE (T.transcribed_text LIKE '%zzqx%' OR T.report_plain_text LIKE '%zzqx%' OR T.report_markdown LIKE '%zzqx%')", scale.runs);
    HistoryFilters some;
    some.text_contains = "needle";
    compare("history_search_one_percent", context, db, some,
        "WHERE (T.transcribed_text LIKE '%needle%' OR T.report_plain_text LIKE '%needle%' OR T.report_markdown LIKE '%needle%')", scale.runs);

    // Row i lies at base_time + (i - 1) * 60, so rows 1 to 50,000 are older than the cutoff and
    // row 50,001 falls exactly on it. That row also starts recording 10,001, so no recording has
    // rows on both sides. The purge comes after the comparisons because it changes the data they
    // read.
    auto cutoff = chr::sys_seconds(chr::seconds(base_time + static_cast<int64_t>(scale.rows / 2) * 60));
    auto started = chr::steady_clock::now();
    check(history_purge_before(context, cutoff));
    double purge_ms = ms_since(started);
    auto remaining = query_history(context, {});
    fmt::print("history_retention_purge rows={} ms={:.1f} target_ms=5000 files_left={}\n", scale.rows / 2, purge_ms,
        std::distance(fs::directory_iterator(recordings_dir(context)), fs::directory_iterator {}));
    (void)remaining;

    bench_pull(smoke ? 200 : 10'000);
    return 0;
}
