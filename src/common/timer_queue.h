#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <thread>

namespace murmaline::common {

// Calls each function at its time on one thread of its own, however many are
// waiting. A timer cannot be cancelled: whoever arms one makes it harmless
// when it comes too late. Timers still waiting when the queue is destroyed
// never fire. Thread-safe.
class TimerQueue {
public:
    TimerQueue() = default;
    ~TimerQueue();
    TimerQueue(TimerQueue const&) = delete;
    TimerQueue& operator=(TimerQueue const&) = delete;

    // Any thread. `fire` runs on the timer thread once `delay` has passed
    // on the monotonic clock; it should only hand work on, not do it.
    void call_after(std::chrono::steady_clock::duration delay, std::function<void()> fire);

    // Drops the waiting timers, waits for one that is firing and ends the
    // thread; later timers are ignored. Not from a timer's own function.
    void stop();

    size_t pending() const;
    // True while the timer thread exists (it starts with the first timer).
    bool has_thread() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // By due time; timers due at the same time fire in the order armed.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_timers;
    bool m_stopping = false;
    std::thread m_thread;
};

}
