// Memory held at rest. Headless: the resident memory (VmRSS) of the real
// program two seconds after its socket first answered, against the floor,
// an empty program linked with the same libraries. On a display (a private
// Xvfb and session bus): the proportional memory (Pss, so that pages shared
// between the processes count once) of the program and every WebKit
// process it started, with both windows shown and idle, against two bare
// WebKitGTK windows showing an empty page.
//
// `murmaline_bench_memory [program]` measures another build of the program.

#include "support/bench_launch.h"
#include "support/bench_timing.h"
#include "support/private_session_bus.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

using namespace std::chrono_literals;

constexpr auto start_timeout = 30s;

// Sums the Pss of `pid` and its descendants; the names of those counted.
long tree_pss_kib(int pid, std::vector<std::string>* names = nullptr)
{
    long total = proportional_kib(pid).value_or(0);
    for (int child : descendant_pids(pid)) {
        total += proportional_kib(child).value_or(0);
        if (names)
            names->push_back(process_name(child));
    }
    return total;
}

// What a started child holds once `ready` and then `settle` have passed.
template<typename Ready, typename Measure>
long held_kib(std::vector<std::string> argv, std::map<std::string, std::string> env, Ready ready, std::chrono::milliseconds settle, Measure measure)
{
    auto process = ChildProcess::start(std::move(argv), std::move(env));
    if (!process || !ready())
        return -1;
    std::this_thread::sleep_for(settle);
    long held = measure(process->pid());
    end_child(*process);
    return held;
}

void print_comparison(char const* name, std::vector<double> const& ours, std::vector<double> const& floor, char const* reference)
{
    double const ours_mb = median(ours) / 1024;
    double const floor_mb = median(floor) / 1024;
    fmt::print("{} ratio={:.2f} ours={:.1f}MB reference={:.1f}MB runs={} (reference: {})\n", name, floor_mb > 0 ? ours_mb / floor_mb : 0.0, ours_mb,
        floor_mb, ours.size(), reference);
}

void headless_rss(std::filesystem::path const& program, int runs)
{
    TempDir dir;
    BenchProfile profile(dir.path());
    std::vector<double> ours, floor;
    auto const rss = [](int pid) { return resident_kib(pid).value_or(-1); };
    for (int i = 0; i < runs; ++i) {
        ours.push_back(static_cast<double>(held_kib(profile.argv(program, true), profile.environment(),
            [&] { return wait_for_answer(profile.socket_path(), start_timeout); }, 2s, rss)));
        auto ready = dir / "floor-ready";
        std::filesystem::remove(ready);
        floor.push_back(static_cast<double>(held_kib({ MURMALINE_FLOOR_HEADLESS, ready.string() }, minimal_environment({}),
            [&] { return wait_for_file(ready, start_timeout); }, 2s, rss)));
    }
    print_comparison("idle_rss_headless", ours, floor, "an empty program linked like ours");
}

void desktop_pss(std::filesystem::path const& program, int runs)
{
    auto xvfb = XvfbServer::start();
    auto bus = PrivateSessionBus::start();
    if (!xvfb || !bus) {
        fmt::print("idle_pss_desktop skipped: {}\n", xvfb ? "no session bus" : xvfb.error());
        return;
    }
    std::map<std::string, std::string> desktop { { "DISPLAY", xvfb->display() }, { "DBUS_SESSION_BUS_ADDRESS", bus->address() },
        { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" }, { "NO_AT_BRIDGE", "1" } };
    // Long enough for both pages to load, draw and let the engine's first
    // collections run.
    auto const settle = std::getenv("MURMALINE_BENCH_SMOKE") ? 1s : 8s;
    std::vector<double> ours, floor;
    std::vector<std::string> processes;
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        BenchProfile profile(dir.path());
        ours.push_back(static_cast<double>(held_kib(profile.argv(program, false), profile.environment(desktop),
            [&] { return wait_for_answer(profile.socket_path(), start_timeout); }, settle,
            [&](int pid) { processes.clear(); return tree_pss_kib(pid, &processes); })));
        auto ready = dir / "floor-ready";
        floor.push_back(static_cast<double>(held_kib({ MURMALINE_FLOOR_WEB_VIEWS, ready.string() }, minimal_environment(desktop),
            [&] { return wait_for_file(ready, start_timeout); }, settle, [](int pid) { return tree_pss_kib(pid); })));
    }
    print_comparison("idle_pss_desktop", ours, floor, "two bare WebKitGTK windows");
    fmt::print("idle_pss_desktop processes: program {}\n", fmt::join(processes, " "));
}

}

int main(int argc, char** argv)
{
    std::filesystem::path const program = argc > 1 ? argv[1] : MURMALINE_EXECUTABLE;
    bool const smoke = std::getenv("MURMALINE_BENCH_SMOKE");
    headless_rss(program, smoke ? 1 : 7);
    desktop_pss(program, smoke ? 1 : 3);
    return 0;
}
