/*
 * Runs tasks from one queue on a pool that grows when too few workers are idle and shrinks when
 * they stay idle. One mutex guards the queue, the counters and the stop flag, and it is released
 * while a task runs. Delayed tasks wait in the timer queue and then enter through spawn like the
 * others.
 */
#include "common/task_runtime.h"

#include "common/panic.h"

namespace murmaline::common {

namespace {
constexpr auto idle_retire_after = std::chrono::seconds(30);
}

TaskRuntime::~TaskRuntime()
{
    m_timers.stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    for (auto& thread : m_all_threads)
        if (thread.joinable())
            thread.join();
}

void TaskRuntime::spawn(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    // The queue already holds the new task, and a notified worker counts as idle until it has the
    // lock again. Comparing with the queue size keeps two tasks from relying on one worker: with 1
    // idle and 2 queued, a thread is added.
    if (m_idle_threads >= m_queue.size()) {
        m_work_ready.notify_one();
        return;
    }
    ++m_threads;
    // Threads that retired are joined lazily here so that the list stays short.
    std::erase_if(m_all_threads, [](std::thread& thread) { return !thread.joinable(); });
    m_all_threads.emplace_back([this] { worker_loop(); });
}

void TaskRuntime::spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task)
{
    m_timers.call_after(delay, [this, task = std::move(task)]() mutable { spawn(std::move(task)); });
}

void TaskRuntime::worker_loop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // The stop flag is looked at only once the queue is empty, so tasks already queued still
        // run during shutdown.
        if (m_queue.empty()) {
            if (m_stopping)
                break;
            ++m_idle_threads;
            bool woke = m_work_ready.wait_for(lock, idle_retire_after, [this] { return !m_queue.empty() || m_stopping; });
            --m_idle_threads;
            if (!woke)
                break;
            continue;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        run_guarded(task);
        // Destroys the captures without the lock, since their destructors may call spawn, and
        // before m_running drops, so wait_idle also waits for them.
        task = nullptr;
        lock.lock();
        --m_running;
        if (m_running == 0 && m_queue.empty())
            m_idle.notify_all();
    }
    --m_threads;
    if (!m_stopping) {
        // Detach ourselves: the vector entry is cleaned up on a later spawn.
        for (auto& thread : m_all_threads)
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
    }
}

void TaskRuntime::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0 && m_queue.empty(); });
}

bool TaskRuntime::wait_idle_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_running == 0 && m_queue.empty(); });
}

size_t TaskRuntime::thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}

TaskRuntime& task_runtime()
{
    // Never destroyed: detached tasks may still run while the process exits.
    static auto* runtime = new TaskRuntime();
    return *runtime;
}

}
