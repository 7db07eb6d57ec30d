#pragma once

// Small helpers of the benchmark programs.

#include <algorithm>
#include <chrono>
#include <string>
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

}
