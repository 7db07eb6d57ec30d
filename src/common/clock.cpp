#include "common/clock.h"

#include <thread>

namespace murmaline::common {

int64_t Clock::wall_ms() const
{
    auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
    return since_epoch < 0 ? 0 : since_epoch;
}

int64_t Clock::monotonic_ms() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_now().time_since_epoch()).count();
}

// The system's clock, sleeper and environment are never destroyed: threads
// that are still running while the process exits (the SpeechMike listener,
// the timer thread) may use them after static objects are gone.
Clock& system_clock()
{
    static SystemClock* clock = new SystemClock();
    return *clock;
}

void SystemSleeper::sleep_for(std::chrono::milliseconds duration)
{
    // A zero or negative duration returns at once, without a call to the thread library.
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

Sleeper& system_sleeper()
{
    static SystemSleeper* sleeper = new SystemSleeper();
    return *sleeper;
}

int64_t unix_time_ms()
{
    return system_clock().wall_ms();
}

}
