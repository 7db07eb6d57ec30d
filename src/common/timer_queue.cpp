/*
 * Keeps timers sorted by due time and fires them one after another on a single thread, which the
 * first call_after starts. The mutex guards the map, the stop flag and the thread handle, but is
 * not held while a function fires.
 */
#include "common/timer_queue.h"

#include "common/panic.h"

namespace murmaline::common {

TimerQueue::~TimerQueue()
{
    stop();
}

void TimerQueue::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_timers.clear();
        // Taking the handle out under the lock leaves nothing for a repeated stop to join. The
        // join itself happens unlocked, because run needs the mutex to finish.
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void TimerQueue::call_after(std::chrono::steady_clock::duration delay, std::function<void()> fire)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_timers.emplace(std::chrono::steady_clock::now() + delay, std::move(fire));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.notify_all();
}

size_t TimerQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

bool TimerQueue::has_thread() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
}

void TimerQueue::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_timers.empty()) {
            m_changed.wait(lock);
            continue;
        }
        auto first = m_timers.begin();
        auto due = first->first;
        if (std::chrono::steady_clock::now() < due) {
            // Woken early by a sooner timer or by the end of the queue.
            m_changed.wait_until(lock, due);
            continue;
        }
        // Moved out and erased before unlocking, since call_after and stop may change the map
        // while the function runs.
        auto fire = std::move(first->second);
        m_timers.erase(first);
        lock.unlock();
        run_guarded(fire);
        fire = nullptr;
        lock.lock();
    }
}

}
