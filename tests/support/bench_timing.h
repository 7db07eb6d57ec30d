#pragma once

// Small helpers of the benchmark programs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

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

// Runs the command and waits for it (a blocking wait, so that the time is
// not rounded up by polling); true when it exits with status 0.
inline bool run_command(std::vector<std::string> argv)
{
    std::vector<char*> arguments;
    for (auto& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The two sides measured in turn, run after run, so that a change of load
// on the machine falls on both alike; answers the median of each side, or
// none when a run of either side failed.
inline std::optional<std::pair<double, double>> alternating_medians(int runs, std::function<bool()> const& ours, std::function<bool()> const& reference)
{
    std::vector<double> ours_times, reference_times;
    for (int i = 0; i < runs; ++i) {
        double first = time_of(ours);
        double second = time_of(reference);
        if (first < 0 || second < 0)
            return std::nullopt;
        ours_times.push_back(first);
        reference_times.push_back(second);
    }
    return std::pair { median(ours_times), median(reference_times) };
}

// The mean time of one upload among `count` made by a single curl process
// (`--next` between them), so that the process start is shared out and the
// connection is reused as our client reuses its own. `upload` is the
// arguments of one upload, URL included, without the program name.
inline double curl_upload_ms(std::vector<std::string> const& upload, int count)
{
    std::vector<std::string> argv { "curl" };
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            argv.push_back("--next");
        argv.insert(argv.end(), upload.begin(), upload.end());
    }
    double total = time_of([&] { return run_command(argv); });
    return total < 0 ? -1 : total / count;
}

}
