#pragma once

// Runs of the real program and of the floor programs for the start and
// memory benchmarks.

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// A profile of the program under `base`: its home, runtime folder and
// profile root, kept between runs on the same `base` (a warm profile).
struct BenchProfile {
    std::filesystem::path base;

    explicit BenchProfile(std::filesystem::path folder);
    std::filesystem::path root() const { return base / "profile"; }
    std::filesystem::path socket_path() const;
    // Mock service and hardware, warnings only; `extra` on top.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const;
    std::vector<std::string> argv(std::filesystem::path const& executable, bool headless) const;
};

// Waits for the socket to accept a connection and answer a first command,
// trying every half millisecond so that the time is not rounded up.
bool wait_for_answer(std::filesystem::path const& socket, std::chrono::milliseconds timeout);
// Waits for the file to exist, looking every half millisecond.
bool wait_for_file(std::filesystem::path const& path, std::chrono::milliseconds timeout);

// Ends the child with SIGTERM and waits for it (SIGKILL after 5 s).
void end_child(ChildProcess& process);

// Milliseconds from the start of `argv` until `ready` returns true; the
// child is then ended. -1 when it never got ready.
template<typename Ready>
double start_time_ms(std::vector<std::string> argv, std::map<std::string, std::string> env, Ready ready)
{
    auto started = std::chrono::steady_clock::now();
    auto process = ChildProcess::start(std::move(argv), std::move(env));
    bool ok = process && ready();
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (process)
        end_child(*process);
    return ok ? elapsed : -1;
}

}
