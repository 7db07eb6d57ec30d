/*
 * Checks who ends up owning the program's socket when something else competes for it. One test
 * starts two copies at once, round after round, and expects one to leave quietly while the other
 * serves. The other test puts a folder and listener of a different user at the default socket
 * path, and expects the program to serve from a private folder without ever connecting to that
 * listener.
 */
#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"
#include "support/foreign_listener.h"
#include "support/program_launch.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace murmaline;
using namespace murmaline::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

TEST(SingleInstance, TwoLaunchesAtOnceLeaveExactlyOneRunning)
{
    // Racing launches used to both keep running now and then; a lost round
    // shows as two live processes.
    auto const started = SteadyClock::now();
    int rounds = 0;
    // The time limit is checked only between rounds, so a round that has begun is always finished
    // or fails.
    for (; rounds < 15 && SteadyClock::now() - started < 50s; ++rounds) {
        // Both processes start from the same launch object, so they compete for the same socket.
        // Each round gets a new one.
        ProgramLaunch launch;
        auto first = launch.start();
        auto second = launch.start();
        ASSERT_TRUE(first && second);
        std::optional<int> ended;
        ChildProcess* survivor = nullptr;
        // Polls both processes in turn with a zero wait until one has ended. The survivor is
        // simply the other one, and whether it is still alive is checked further down.
        for (auto deadline = SteadyClock::now() + 20s; !ended && SteadyClock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            if ((ended = first->wait(0ms)))
                survivor = &*second;
            else if ((ended = second->wait(0ms)))
                survivor = &*first;
        }
        ASSERT_TRUE(ended) << "round " << rounds << ": both still run\n" << launch.output();
        // Giving way to a running copy counts as a normal exit, not an error.
        EXPECT_EQ(*ended, 0) << "round " << rounds << "\n" << launch.output();
        auto client = SocketClient::connect(launch.socket_path(), 20s);
        ASSERT_TRUE(client) << launch.output();
        auto answer = client->request("get_runtime_identity");
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["ok"], true);
        // This catches a round in which both processes ended.
        EXPECT_TRUE(survivor->running()) << "round " << rounds;
        survivor->kill(SIGTERM);
        EXPECT_TRUE(survivor->wait(10s));
    }
    // On a slow machine the time limit could end the loop after very few rounds, which would say
    // little about a race.
    EXPECT_GE(rounds, 5);
    ::testing::Test::RecordProperty("rounds", rounds);
}

TEST(SingleInstance, ASocketFolderPlantedByAnotherUserIsNotHandedAnything)
{
    if (!ForeignListener::can_run())
        GTEST_SKIP() << "needs root to plant a folder and a listener of another user";
    ProgramLaunch launch;
    // Without XDG_RUNTIME_DIR the socket lives in a folder in /tmp, which
    // another user can create first.
    launch.env.erase("XDG_RUNTIME_DIR");
    // The identifier has to come out the same as the one the program derives for this root.
    // Otherwise the folder would be planted at a path the program never looks at.
    lib::RuntimeProfileConfig profile { launch.root.string(), true, false, lib::DevIdentityReason::ProfileRoot };
    std::string identifier = lib::dev_bundle_identifier(profile, lib::app_identifier);
    fs::path planted_folder = "/tmp/" + identifier + "-" + std::to_string(::getuid());
    // Leftovers of an earlier run are cleared first, so the folder and its owner are known.
    fs::remove_all(planted_folder);
    fs::create_directory(planted_folder);
    ASSERT_EQ(::chown(planted_folder.c_str(), ForeignListener::nobody, ForeignListener::nobody), 0);
    // The listener has to be in place before the program starts and looks for its socket.
    auto planted = ForeignListener::start(planted_folder / "ipc.sock");
    ASSERT_TRUE(planted);

    auto process = launch.start();
    ASSERT_TRUE(process);
    std::string const marker = "; serving at ";
    std::string output;
    // The word " instead" follows the path in the message, so once it appears the whole path has
    // been written.
    for (auto deadline = SteadyClock::now() + 20s; output.find(" instead") == std::string::npos && SteadyClock::now() < deadline; std::this_thread::sleep_for(20ms))
        output = launch.output();
    size_t start = output.find(marker);
    // This must hold before the marker's length is added, since adding to npos would wrap around
    // to a small index.
    ASSERT_NE(start, std::string::npos) << output;
    start += marker.size();
    fs::path private_socket = output.substr(start, output.find(" instead", start) - start);
    // The trailing "-" tells the private folder from the planted one, which has the same name
    // without a suffix.
    EXPECT_TRUE(private_socket.string().starts_with("/tmp/" + identifier + "-" + std::to_string(::getuid()) + "-")) << private_socket;

    auto client = SocketClient::connect(private_socket, 20s);
    ASSERT_TRUE(client) << output;
    EXPECT_TRUE(client->request("get_runtime_identity"));
    EXPECT_TRUE(process->running());
    // Checked after a served request, when the program has already chosen its socket.
    EXPECT_EQ(planted->tally().connections, 0u);

    process->kill(SIGTERM);
    process->wait(10s);
    // The process and the listener are stopped before their folders are removed. Both folders lie
    // directly in /tmp, so the test deletes them itself.
    planted.reset();
    fs::remove_all(planted_folder);
    fs::remove_all(private_socket.parent_path());
}
