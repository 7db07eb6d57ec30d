/*
 * Replaces real time in tests with a clock moved by hand and a sleeper that does not wait. A sleep
 * is noted and then added to the clock, if one was given, so code that sleeps and then reads the
 * time sees it pass. Both types lock around their state, so the test and the code under test may
 * use them from different threads.
 */
#pragma once

#include "common/clock.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace murmaline::testing {

// A clock that moves only when told to.
class ManualClock final : public common::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_monotonic;
    }
    std::chrono::system_clock::time_point wall_now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_wall;
    }
    void advance(std::chrono::milliseconds step)
    {
        std::lock_guard lock(m_mutex);
        m_monotonic += step;
        m_wall += step;
    }
    // Moves the wall clock alone, forwards or backwards, as when the system time is changed; the
    // monotonic time stays.
    void set_wall_ms(int64_t ms)
    {
        std::lock_guard lock(m_mutex);
        m_wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_monotonic { std::chrono::hours(1000) };
    std::chrono::system_clock::time_point m_wall { std::chrono::milliseconds(1'700'000'000'000) };
};

// A sleeper that records the requested sleeps, advances an optional manual
// clock by them, and returns at once.
class RecordingSleeper final : public common::Sleeper {
public:
    // The clock is not owned and must outlive the sleeper.
    explicit RecordingSleeper(ManualClock* clock = nullptr)
        : m_clock(clock)
    {
    }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(duration);
        }
        // Done after the sleeper's lock is released, so its mutex and the clock's are not held
        // together.
        if (m_clock)
            m_clock->advance(duration);
    }
    std::vector<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    ManualClock* m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

}
