// Start-up time: wall time from exec of the real executable, headless, to
// the automation socket answering its first command, on a fresh profile (a
// new folder each run) and on a warm one (the same folder again), each
// against the floor: an empty program linked with the same libraries,
// from exec until it is running. Medians of paired, alternating runs.
//
// `murmaline_bench_startup [program]` measures another build of the program.

#include "support/bench_launch.h"
#include "support/bench_timing.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

constexpr std::chrono::seconds start_timeout { 30 };

double start_program(std::filesystem::path const& program, BenchProfile const& profile)
{
    return start_time_ms(profile.argv(program, true), profile.environment(), [&] { return wait_for_answer(profile.socket_path(), start_timeout); });
}

double start_floor(TempDir const& dir)
{
    auto ready = dir / "floor-ready";
    std::filesystem::remove(ready);
    return start_time_ms({ MURMALINE_FLOOR_HEADLESS, ready.string() }, minimal_environment({}), [&] { return wait_for_file(ready, start_timeout); });
}

void print_comparison(char const* name, std::vector<double> const& ours, std::vector<double> const& floor)
{
    double const ours_ms = median(ours);
    double const floor_ms = median(floor);
    fmt::print("{} ratio={:.2f} ours={:.1f}ms reference={:.1f}ms runs={} (reference: an empty program linked like ours)\n", name,
        floor_ms > 0 ? ours_ms / floor_ms : 0.0, ours_ms, floor_ms, ours.size());
}

}

int main(int argc, char** argv)
{
    std::filesystem::path const program = argc > 1 ? argv[1] : MURMALINE_EXECUTABLE;
    int const runs = std::getenv("MURMALINE_BENCH_SMOKE") ? 2 : 21;
    TempDir warm_dir;
    TempDir floor_dir;
    BenchProfile warm(warm_dir.path());
    start_program(program, warm);
    start_floor(floor_dir);
    std::vector<double> fresh, warm_times, floor_times;
    for (int i = 0; i < runs; ++i) {
        TempDir fresh_dir;
        fresh.push_back(start_program(program, BenchProfile(fresh_dir.path())));
        floor_times.push_back(start_floor(floor_dir));
        warm_times.push_back(start_program(program, warm));
    }
    print_comparison("startup_headless_fresh", fresh, floor_times);
    print_comparison("startup_headless_warm", warm_times, floor_times);
    return 0;
}
