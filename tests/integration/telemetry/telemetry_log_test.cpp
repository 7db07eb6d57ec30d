/*
 * Checks the telemetry log, a file with one JSON object per line, first through a sink owned by
 * the test and then through the process-wide functions. For each event the sink takes the switch,
 * the path and the time from the context, opens the file when needed and appends a line. The
 * fixture replaces environment and clock, so exact bytes can be compared, while the last test
 * changes the real environment variables.
 */
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

using namespace murmaline;
namespace support = murmaline::testing;
namespace fs = std::filesystem;

namespace {

// Member order matters: file is built from dir, and env from file.
struct TelemetryFixture {
    support::TempDir dir;
    fs::path file = dir / "logs" / "murmaline-telemetry.jsonl";
    common::MapEnv env { { { "MURMALINE_TELEMETRY", "1" }, { "MURMALINE_TELEMETRY_PATH", file.string() } } };
    support::ManualClock clock;
    telemetry::TelemetryContext context() { return { env, clock, std::nullopt }; }
    telemetry::TelemetrySink sink;
};

// Splits on line feeds and drops them: "a\nbb\n" gives "a" and "bb", and an empty file gives no
// lines. The expectation inside guards the rule that a record is always written with its line
// feed.
std::vector<std::string> lines_of(fs::path const& path)
{
    std::vector<std::string> lines;
    std::string text = support::read_text_file(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}

TEST(TelemetryLog, VoiceStartLineIsCompactWithSortedKeys)
{
    TelemetryFixture test;
    fs::create_directories(test.file.parent_path());
    test.clock.set_wall_ms(1'712'345'678'901);
    test.sink.record(test.context(), "voice_transcription.start", Json({ { "mode", "voice" } }));
    EXPECT_EQ(support::read_text_file(test.file), "{\"event\":\"voice_transcription.start\",\"fields\":{\"mode\":\"voice\"},\"ts_ms\":1712345678901}\n");
    EXPECT_EQ(support::file_mode(test.file), 0600u);

    // Given out of order on purpose: keys come out sorted at both levels, and a null field is
    // written as null, not left out. The clock has not moved, so the time stamp is the same as in
    // the first line.
    Json fields = { { "text_len", 3 }, { "level", { { "peak_dbfs", -3.5 }, { "frame_count", 10 } } }, { "inject_error", nullptr } };
    test.sink.record(test.context(), "voice_transcription.completed", fields);
    auto lines = lines_of(test.file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "{\"event\":\"voice_transcription.completed\",\"fields\":{\"inject_error\":null,\"level\":{\"frame_count\":10,\"peak_dbfs\":-3.5},\"text_len\":3},\"ts_ms\":1712345678901}");
}

TEST(TelemetryLog, OffWritesNothingAndCreatesNoFile)
{
    TelemetryFixture test;
    fs::create_directories(test.file.parent_path());
    // "on" is not among the accepted values, whereas "1", "yes" and "true" switch the log on in
    // these tests.
    test.env.set("MURMALINE_TELEMETRY", "on");
    test.sink.record(test.context(), "text_action.start", Json({ { "input_len", 4 } }));
    EXPECT_FALSE(fs::exists(test.file));

    // The switch is read at every event, also once the file is open.
    test.env.set("MURMALINE_TELEMETRY", "yes");
    test.sink.record(test.context(), "text_action.start", Json({ { "input_len", 4 } }));
    test.env.set("MURMALINE_TELEMETRY", "0");
    test.sink.record(test.context(), "text_action.start", Json({ { "input_len", 5 } }));
    // Only the event recorded under "yes" is there. The one after it was dropped although the file
    // was already open.
    EXPECT_EQ(lines_of(test.file).size(), 1u);
}

TEST(TelemetryLog, MissingFolderWritesNothingAndTheNextEventTriesAgain)
{
    TelemetryFixture test;
    // The folder does not exist yet, so opening fails. The event recorded next is lost without an
    // error to the caller.
    EXPECT_FALSE(test.sink.ensure_open(test.context()));
    test.sink.record(test.context(), "voice_transcription.start", Json({ { "mode", "voice" } }));
    EXPECT_FALSE(test.sink.is_open());
    EXPECT_FALSE(fs::exists(test.file.parent_path())) << "the folder is never created here";

    fs::create_directories(test.file.parent_path());
    test.sink.record(test.context(), "voice_transcription.start", Json({ { "mode", "voice" } }));
    EXPECT_TRUE(test.sink.is_open());
    // One line after two events: the earlier one was not held back for a later write.
    EXPECT_EQ(lines_of(test.file).size(), 1u);
}

TEST(TelemetryLog, ConcurrentEventsNeverMixTheirLines)
{
    TelemetryFixture test;
    fs::create_directories(test.file.parent_path());
    constexpr int threads = 8;
    constexpr int events = 25;
    // Lines long enough that unguarded writes would tear.
    std::string const padding(20000, 'p');
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the workers, which are joined below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < events; ++i)
                test.sink.record(test.context(), "text_action.completed", Json({ { "thread", t }, { "i", i }, { "padding", padding } }));
        });
    }
    for (auto& worker : workers)
        worker.join();
    auto lines = lines_of(test.file);
    ASSERT_EQ(lines.size(), size_t(threads * events));
    std::set<std::pair<int, int>> seen;
    for (auto const& line : lines) {
        // Parsing without exceptions turns a torn line into a discarded value, so the test can
        // show the start of that line instead of ending in a throw.
        Json value = Json::parse(line, nullptr, false);
        ASSERT_FALSE(value.is_discarded()) << line.substr(0, 80);
        EXPECT_EQ(value["fields"]["padding"], padding);
        seen.emplace(value["fields"]["thread"].get<int>(), value["fields"]["i"].get<int>());
    }
    // 8 threads with 25 events each make 200 lines. With 200 distinct pairs as well, no event is
    // missing or written twice.
    EXPECT_EQ(seen.size(), size_t(threads * events));
}

TEST(TelemetryLog, ProcessWideLogFollowsTheEnvironment)
{
    support::TempDir dir;
    auto file = dir / "telemetry.jsonl";
    ::setenv("MURMALINE_TELEMETRY_PATH", file.c_str(), 1);
    ::unsetenv("MURMALINE_TELEMETRY");
    EXPECT_EQ(telemetry::telemetry_sink(), nullptr);
    // Opening while the switch is off must do nothing, and the event after it must not create the
    // file either.
    telemetry::open_telemetry_file();
    telemetry::record_telemetry_event("voice_transcription.start", Json({ { "mode", "voice" } }));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(telemetry::telemetry_file_path(), file) << "known also while off";

    ::setenv("MURMALINE_TELEMETRY", "true", 1);
    // The same call with the switch on creates the file at once, still empty, before any event.
    telemetry::open_telemetry_file();
    EXPECT_TRUE(fs::exists(file)) << "opened at start-up";
    EXPECT_EQ(support::read_text_file(file), "");
    telemetry::record_telemetry_event("voice_transcription.start", Json({ { "mode", "voice" } }));
    auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u);
    // The test sets no clock here, so the line is compared only up to the time stamp.
    EXPECT_TRUE(lines[0].starts_with("{\"event\":\"voice_transcription.start\",\"fields\":{\"mode\":\"voice\"},\"ts_ms\":")) << lines[0];
    ::unsetenv("MURMALINE_TELEMETRY");
    ::unsetenv("MURMALINE_TELEMETRY_PATH");
}
