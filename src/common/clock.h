#pragma once

#include <chrono>
#include <cstdint>

namespace murmaline::common {

// Time as a port: a monotonic clock for intervals and time-outs, a wall clock
// for timestamps. Tests use a manual clock (tests/support).
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    virtual std::chrono::system_clock::time_point wall_now() const = 0;

    // Milliseconds since the Unix epoch; 0 for a time before the epoch.
    int64_t wall_ms() const;
    // Milliseconds on the monotonic clock, for comparisons only.
    int64_t monotonic_ms() const;
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
};

Clock& system_clock();

// Sleeping as a port, so that waits in flows can be skipped in tests.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override;
};

Sleeper& system_sleeper();

// Wall-clock milliseconds of the real clock.
int64_t unix_time_ms();

}
