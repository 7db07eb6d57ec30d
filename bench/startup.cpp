// Start-up time: wall time from exec of the real executable, headless, to
// the automation socket answering its first command. Runs on a fresh profile
// (a new folder each run) and on a warm one (the same folder again), and
// prints the median of each.

#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"
#include "support/child_process.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

double start_once(std::filesystem::path const& base, std::filesystem::path const& root)
{
    // The folders are made before the clock starts, so this work is not part of the measured time.
    std::filesystem::create_directories(base / "home");
    std::filesystem::create_directories(base / "run");
    // XDG_RUNTIME_DIR is expected to be open to its owner only.
    std::filesystem::permissions(base / "run", std::filesystem::perms::owner_all);
    auto env = minimal_environment({ { "HOME", (base / "home").string() }, { "XDG_RUNTIME_DIR", (base / "run").string() },
        { "MURMALINE_MOCK_BACKEND", "1" }, { "MURMALINE_MOCK_HARDWARE", "1" }, { "MURMALINE_LOG_LEVEL", "warn" } });
    lib::RuntimeProfileConfig profile { root.string(), true, false, lib::DevIdentityReason::ProfileRoot };
    // The socket path is worked out from the same profile root that the executable gets on its
    // command line. If the two sides derive different names, no connection is made and the run
    // yields -1.
    auto socket = base / "run" / lib::dev_bundle_identifier(profile, lib::app_identifier) / "ipc.sock";

    auto started = std::chrono::steady_clock::now();
    auto process = ChildProcess::start({ MURMALINE_EXECUTABLE, "--headless", "--murmaline-profile-root=" + root.string() }, env);
    auto client = SocketClient::connect(socket, std::chrono::seconds(30));
    std::optional<Json> answer;
    // A connection alone is not enough: the time counts only if the command was answered.
    if (client)
        answer = client->request("get_runtime_storage_paths");
    // Read before the process is ended, so that shutdown does not count.
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (process) {
        process->kill(SIGTERM);
        // Waiting gives the old process up to five seconds to leave before the next run uses the
        // same warm folder.
        process->wait(std::chrono::seconds(5));
    }
    return answer ? elapsed : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}

int main()
{
    int runs = std::getenv("MURMALINE_BENCH_SMOKE") ? 2 : 15;
    std::vector<double> fresh, warm;
    TempDir warm_dir;
    // Fills the warm profile once; its time is dropped, since this start is itself a fresh one.
    start_once(warm_dir.path(), warm_dir / "profile");
    for (int i = 0; i < runs; ++i) {
        // Created inside the loop, so each fresh run gets a new folder. Fresh and warm runs
        // alternate, which spreads slow changes in machine load over both medians.
        TempDir fresh_dir;
        fresh.push_back(start_once(fresh_dir.path(), fresh_dir / "profile"));
        warm.push_back(start_once(warm_dir.path(), warm_dir / "profile"));
    }
    fmt::print("startup fresh_profile median_ms={:.1f} runs={}\n", median(fresh), runs);
    fmt::print("startup warm_profile median_ms={:.1f} runs={}\n", median(warm), runs);
    return 0;
}
