/*
 * Lays out a profile folder for runs of the program, derives the command line, environment and
 * socket path that belong to it, and supplies the waits and the shutdown around a timed start.
 */
#include "support/bench_launch.h"

#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"
#include "support/socket_client.h"

#include <signal.h>
#include <thread>

namespace murmaline::testing {

namespace fs = std::filesystem;

BenchProfile::BenchProfile(fs::path folder)
    : base(std::move(folder))
{
    // Existing folders are no error, so a second profile on the same base starts warm.
    fs::create_directories(base / "home");
    fs::create_directories(base / "run");
    fs::permissions(base / "run", fs::perms::owner_all);
}

fs::path BenchProfile::socket_path() const
{
    // Built from the same root that `argv` passes to the program; if the two differed, the waits
    // would look for another socket.
    lib::RuntimeProfileConfig profile { root().string(), true, false, lib::DevIdentityReason::ProfileRoot };
    return base / "run" / lib::dev_bundle_identifier(profile, lib::app_identifier) / "ipc.sock";
}

std::map<std::string, std::string> BenchProfile::environment(std::map<std::string, std::string> extra) const
{
    std::map<std::string, std::string> env { { "HOME", (base / "home").string() }, { "XDG_RUNTIME_DIR", (base / "run").string() },
        { "MURMALINE_MOCK_BACKEND", "1" }, { "MURMALINE_MOCK_HARDWARE", "1" }, { "MURMALINE_LOG_LEVEL", "warn" } };
    // Applied last, so `extra` can replace a default such as the log level.
    for (auto& [name, value] : extra)
        env[name] = std::move(value);
    return minimal_environment(std::move(env));
}

std::vector<std::string> BenchProfile::argv(fs::path const& executable, bool headless) const
{
    std::vector<std::string> argv { executable.string(), "--murmaline-profile-root=" + root().string() };
    // Inserted after the first element, which has to stay the program's path.
    if (headless)
        argv.insert(argv.begin() + 1, "--headless");
    return argv;
}

bool wait_for_answer(fs::path const& socket, std::chrono::milliseconds timeout)
{
    auto client = SocketClient::connect(socket, timeout, std::chrono::microseconds(500));
    if (!client)
        return false;
    // The timeout is given to the connection and to the request separately, not shared between
    // them.
    auto answer = client->request("get_runtime_storage_paths", Json::object(), timeout);
    return answer && (*answer)["ok"] == true;
}

bool wait_for_file(fs::path const& path, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // With an error code, a failed lookup counts as "not there yet" instead of throwing.
    std::error_code error;
    while (!fs::exists(path, error)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

void end_child(ChildProcess& process)
{
    process.kill(SIGTERM);
    if (!process.wait(std::chrono::seconds(5))) {
        process.kill(SIGKILL);
        process.wait(std::chrono::seconds(5));
    }
}

}
