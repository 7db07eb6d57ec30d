#include "common/task_runtime.h"
#include "common/timer_queue.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace murmaline::common {
namespace {

using namespace std::chrono_literals;

// Threads of this process, from /proc.
size_t process_threads()
{
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

TEST(TimerQueue, FiresEachTimerInDueOrderOnOneThread)
{
    TimerQueue timers;
    std::mutex mutex;
    std::vector<int> fired;
    std::vector<std::thread::id> threads;
    auto record = [&](int number) {
        return [&, number] {
            std::lock_guard lock(mutex);
            fired.push_back(number);
            threads.push_back(std::this_thread::get_id());
        };
    };
    size_t const before = process_threads();
    timers.call_after(60ms, record(3));
    timers.call_after(20ms, record(1));
    timers.call_after(40ms, record(2));
    timers.call_after(40ms, record(22)); // same time: in the order armed
    // Many long timers cost no thread each.
    for (int i = 0; i < 300; ++i)
        timers.call_after(1h, [] {});
    EXPECT_EQ(process_threads(), before + 1);

    auto fired_count = [&] {
        std::lock_guard lock(mutex);
        return fired.size();
    };
    for (int i = 0; i < 1000 && fired_count() < 4; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(timers.pending(), 300u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<int> { 1, 2, 22, 3 }));
    for (auto const& id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(TimerQueue, StoppingDropsWaitingTimersAndIgnoresLaterOnes)
{
    std::atomic<int> fired = 0;
    {
        TimerQueue timers;
        timers.call_after(0ms, [&] { ++fired; });
        for (int i = 0; i < 1000 && fired == 0; ++i)
            std::this_thread::sleep_for(5ms);
        timers.call_after(1h, [&] { ++fired; });
        timers.stop();
        EXPECT_EQ(timers.pending(), 0u);
        EXPECT_FALSE(timers.has_thread());
        timers.call_after(0ms, [&] { ++fired; });
        EXPECT_EQ(timers.pending(), 0u);
    }
    EXPECT_EQ(fired, 1);
}

TEST(TaskRuntime, DelayedTasksRunOnTheWorkersAndAThrowingOneEndsOnlyItself)
{
    TaskRuntime runtime;
    std::atomic<int> done = 0;
    std::atomic<bool> on_worker = false;
    auto const start = std::chrono::steady_clock::now();
    std::atomic<int64_t> waited_ms = 0;
    runtime.spawn_after(30ms, [] { throw std::runtime_error("boom"); });
    runtime.spawn_after(50ms, [&] {
        waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        on_worker = runtime.thread_count() > 0;
        ++done;
    });
    for (int i = 0; i < 1000 && done == 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(done, 1);
    EXPECT_GE(waited_ms, 50);
    EXPECT_TRUE(on_worker);
}

}
}
