#pragma once

// Small helpers of the benchmark programs.

#include <algorithm>
#include <chrono>
#include <vector>

namespace murmaline::testing {

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The wall time of `run` in `Unit` (milliseconds by default), or -1 when it
// reports failure.
template<typename Unit = std::milli, typename F>
double time_of(F&& run)
{
    auto started = std::chrono::steady_clock::now();
    bool ok = run();
    double elapsed = std::chrono::duration<double, Unit>(std::chrono::steady_clock::now() - started).count();
    return ok ? elapsed : -1;
}

}
