// A process killed in the middle of a write leaves a history that opens,
// migrates and lists, with every change either whole or absent.

#include "history/history_purge.h"
#include "history/history_query.h"
#include "history/history_schema.h"
#include "services/sync_store.h"
#include "support/history_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;

namespace {

// The number has to be large enough for a kill to land in the middle of the work. It also has to
// be a multiple of the pull's batch size, because a pull that finishes before the kill leaves all
// the rows.
constexpr int row_count = 20000;

// Fills the table with a single statement. Row i is stamped 1700000000 + i seconds, so the last
// one is at 1700020000, well before the purge's cutoff of 2000000000, and a complete purge leaves
// 0 rows.
void fill(HistoryFixture const& fixture)
{
    ASSERT_TRUE(history_open_and_migrate(fixture.context()));
    fixture.execute(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                                "INSERT INTO Transcriptions (transcribed_text, stt_model_used, timestamp, sync_id, sync_status) "
                                "SELECT 'row ' || i, 'm', strftime('%Y-%m-%d %H:%M:%S', 1700000000 + i, 'unixepoch'), 'id-' || i, 'cloud' FROM n",
        row_count));
}

// Runs `work` in a child process and kills it `delay` after it has begun.
// Answers false when the child finished before the kill.
bool kill_during(std::function<void()> const& work, std::chrono::microseconds delay)
{
    // The pipe tells the parent when the child is about to start the work, so that the delay does
    // not include the time taken by the fork.
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        char byte = 1;
        (void)::write(ready[1], &byte, 1);
        // The child leaves by _exit afterwards, so it does not return into the test run or run
        // exit handlers inherited from the parent.
        work();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGKILL cannot be caught, so the child gets no chance to roll back or close the database.
    // Had it exited by itself before the signal, this is false.
    return WIFSIGNALED(status);
}

// SQLite recovers from an interrupted write when the database is next used, so these checks see
// the recovered state.
void expect_usable(HistoryFixture const& fixture)
{
    EXPECT_EQ(fixture.scalar("PRAGMA integrity_check"), "ok");
    auto database = history_open_and_migrate(fixture.context());
    ASSERT_TRUE(database) << database.error();
    auto page = query_history(fixture.context(), {});
    ASSERT_TRUE(page) << page.error();
}

}

TEST(HistoryCrash, KilledPurgeLeavesAllOrNothing)
{
    int interrupted = 0;
    for (int delay : { 1000, 30000, 90000, 150000 }) {
        HistoryFixture fixture;
        fill(fixture);
        auto context = fixture.context();
        interrupted += kill_during([&] { (void)history_purge_before(context, std::chrono::sys_seconds(std::chrono::seconds(2'000'000'000))); },
            std::chrono::microseconds(delay));
        expect_usable(fixture);
        auto left = fixture.scalar("SELECT COUNT(*) FROM Transcriptions");
        EXPECT_TRUE(left == "0" || left == std::to_string(row_count)) << left;
    }
    // A single delay may miss the work on a fast or slow machine, but if all of them missed, the
    // checks above would have proved nothing about a kill.
    EXPECT_GT(interrupted, 0);
}

TEST(HistoryCrash, KilledPullKeepsWholeBatches)
{
    int interrupted = 0;
    for (int delay : { 2000, 10000, 30000, 80000 }) {
        HistoryFixture fixture;
        ASSERT_TRUE(history_open_and_migrate(fixture.context()));
        auto context = fixture.context();
        interrupted += kill_during(
            [&] {
                // The writer is opened inside the child because an SQLite connection must not be
                // carried across a fork.
                auto writer = services::SyncPullWriter::open(context);
                if (!writer)
                    return;
                for (int i = 0; i < row_count; ++i) {
                    auto item = services::decode_pulled_item(Json { { "id", "item-" + std::to_string(i) }, { "content", { { "text", "pulled" } } } }, {});
                    if (!(*writer)->write(*item))
                        return;
                }
                (void)(*writer)->demote_unseen();
            },
            std::chrono::microseconds(delay));
        expect_usable(fixture);
        int written = std::stoi(fixture.scalar("SELECT COUNT(*) FROM Transcriptions"));
        // Rows are committed a batch at a time, so a remainder would mean that part of a batch had
        // been kept.
        EXPECT_EQ(written % static_cast<int>(services::SyncPullWriter::batch_size), 0) << written;
    }
    EXPECT_GT(interrupted, 0);
}
