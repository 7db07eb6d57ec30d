// Memory held at rest. Headless: the resident memory (VmRSS) of the real
// program two seconds after its socket first answered, against the floor,
// an empty program linked with the same libraries. On a display (a private
// Xvfb and session bus): the proportional memory (Pss, so that pages shared
// between the processes count once) of the program and every WebKit
// process it started, with both windows shown and idle, against two bare
// WebKitGTK windows showing an empty page. Pss also shrinks when other
// programs on the machine map the same libraries, so the group's memory as
// if it ran alone is printed beside it.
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

// What a process and every process it started hold: the sum of their Pss,
// and the group's memory as if it ran alone (group_memory_kib), which other
// programs on the machine mapping the same libraries do not lower.
struct TreeMemory {
    double pss_kib = -1;
    double alone_kib = -1;
};

TreeMemory tree_memory(int pid, std::vector<std::string>* names = nullptr)
{
    std::vector<int> pids { pid };
    for (int child : descendant_pids(pid)) {
        pids.push_back(child);
        if (names)
            names->push_back(process_name(child));
    }
    TreeMemory memory { 0, static_cast<double>(group_memory_kib(pids)) };
    for (int member : pids)
        memory.pss_kib += static_cast<double>(proportional_kib(member).value_or(0));
    return memory;
}

// What a started child holds once `ready` and then `settle` have passed.
template<typename Ready, typename Measure>
auto held(std::vector<std::string> argv, std::map<std::string, std::string> env, Ready ready, std::chrono::milliseconds settle, Measure measure)
{
    auto process = ChildProcess::start(std::move(argv), std::move(env));
    decltype(measure(0)) held {};
    if (process && ready()) {
        std::this_thread::sleep_for(settle);
        held = measure(process->pid());
    }
    if (process)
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
    auto const rss = [](int pid) { return static_cast<double>(resident_kib(pid).value_or(-1)); };
    for (int i = 0; i < runs; ++i) {
        ours.push_back(held(profile.argv(program, true), profile.environment(), [&] { return wait_for_answer(profile.socket_path(), start_timeout); }, 2s, rss));
        auto ready = dir / "floor-ready";
        std::filesystem::remove(ready);
        floor.push_back(held({ MURMALINE_FLOOR_HEADLESS, ready.string() }, minimal_environment({}), [&] { return wait_for_file(ready, start_timeout); }, 2s, rss));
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
    // The program runs as a user starts it, with none of the engine's own
    // variables. The bare windows get the one that keeps them smallest on a
    // display without a GPU: painting through the engine's older renderer.
    std::map<std::string, std::string> desktop { { "DISPLAY", xvfb->display() }, { "DBUS_SESSION_BUS_ADDRESS", bus->address() }, { "NO_AT_BRIDGE", "1" } };
    auto bare_desktop = desktop;
    bare_desktop.emplace("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Long enough for both pages to load, draw and let the engine's first
    // collections run.
    auto const settle = std::getenv("MURMALINE_BENCH_SMOKE") ? 1s : 8s;
    std::vector<double> ours, floor, ours_alone, floor_alone;
    std::vector<std::string> processes;
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        BenchProfile profile(dir.path());
        auto const mine = held(profile.argv(program, false), profile.environment(desktop), [&] { return wait_for_answer(profile.socket_path(), start_timeout); },
            settle, [&](int pid) { processes.clear(); return tree_memory(pid, &processes); });
        auto ready = dir / "floor-ready";
        auto const bare = held({ MURMALINE_FLOOR_WEB_VIEWS, ready.string() }, minimal_environment(bare_desktop), [&] { return wait_for_file(ready, start_timeout); },
            settle, [](int pid) { return tree_memory(pid); });
        ours.push_back(mine.pss_kib);
        ours_alone.push_back(mine.alone_kib);
        floor.push_back(bare.pss_kib);
        floor_alone.push_back(bare.alone_kib);
    }
    print_comparison("idle_pss_desktop", ours, floor, "two bare WebKitGTK windows");
    print_comparison("idle_alone_desktop", ours_alone, floor_alone, "the same, as if nothing else ran");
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
