/*
 * Checks that MainLoopQueue carries tasks from other threads onto the GLib main loop's thread, in
 * posting order, and drops those still waiting when it is destroyed.
 */
#include "shell/main_loop_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace murmaline::shell;

namespace {

// Runs the default main context until nothing is pending.
void drain()
{
    // FALSE as the argument means do not block, so the call returns FALSE once nothing is ready
    // and the loop ends.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}

TEST(MainLoopQueue, RunsTasksFromAnyThreadInOrderOnTheLoopsThread)
{
    MainLoopQueue queue;
    std::vector<int> order;
    auto const loop_thread = std::this_thread::get_id();
    std::atomic<bool> elsewhere { false };
    std::thread poster([&] {
        for (int index = 0; index < 100; ++index)
            queue.post([&, index] {
                order.push_back(index);
                elsewhere = elsewhere || std::this_thread::get_id() != loop_thread;
            });
    });
    // Joining first fixes the order: the poster's 100 tasks are queued before the two posted
    // below.
    poster.join();
    // A task that throws is dropped without stopping the others.
    queue.post([] { throw std::runtime_error("task failed"); });
    queue.post([&] { order.push_back(100); });
    // Posting must not run a task at once, even from the loop's own thread.
    EXPECT_TRUE(order.empty());
    drain();
    ASSERT_EQ(order.size(), 101u);
    for (int index = 0; index <= 100; ++index)
        EXPECT_EQ(order[index], index);
    EXPECT_FALSE(elsewhere);
}

TEST(MainLoopQueue, TasksLeftWhenTheQueueGoesNeverRun)
{
    bool ran = false;
    {
        MainLoopQueue queue;
        queue.post([&] { ran = true; });
    }
    // A GLib source that outlived the queue would fire here and set ran.
    drain();
    EXPECT_FALSE(ran);
}
