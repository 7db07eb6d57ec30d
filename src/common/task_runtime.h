#pragma once

#include "common/timer_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace murmaline::common {

// Runs asynchronous commands and background work. Tasks may block freely (on
// HTTP, SQLite, the recording-operation lock), so the runtime never starves:
// it keeps idle threads, adds one whenever every thread is busy, and retires
// threads that stayed idle. An exception thrown by a task is logged as a panic
// and ends only that task.
class TaskRuntime {
public:
    TaskRuntime() = default;
    ~TaskRuntime();
    TaskRuntime(TaskRuntime const&) = delete;
    TaskRuntime& operator=(TaskRuntime const&) = delete;

    // Any thread. The task runs on a worker thread soon.
    void spawn(std::function<void()> task);
    // For blocking captures; same pool, kept apart in name only.
    void spawn_blocking(std::function<void()> task) { spawn(std::move(task)); }
    // Any thread. The task is spawned once `delay` has passed (monotonic
    // clock). Every delayed task of the runtime waits on one timer thread,
    // not a thread each; one that has not fired when the runtime ends never
    // runs. A delayed task cannot be cancelled.
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task);

    // Tests: waits until no task is queued or running.
    void wait_idle();
    // Waits at most `timeout`; true when idle.
    bool wait_idle_for(std::chrono::milliseconds timeout);

    size_t thread_count() const;

private:
    void worker_loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    size_t m_threads = 0;
    size_t m_idle_threads = 0;
    size_t m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_all_threads;
    // Stopped first when the runtime ends, so no timer spawns into it.
    TimerQueue m_timers;
};

// The runtime of the process.
TaskRuntime& task_runtime();

}
