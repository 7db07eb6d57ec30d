/*
 * Settles what a second launch does on a profile: hand its arguments to the running instance, run
 * with the profile lock, or refuse. Each test prepares the socket folder, a listener or a lock
 * holder, calls settle once or twice and checks the outcome, the warnings and what the listener
 * received. The handover is tried through the socket, and a launch that runs must hold the lock.
 * Where the socket folder or its listener is not this user's, the launch still runs, but on a
 * socket in a private folder under /tmp.
 */
#include "lib/single_launch.h"
#include "shell/automation_server.h"
#include "support/foreign_listener.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace murmaline;
using namespace std::chrono_literals;
using lib::ProfileLock;
using lib::SingleLaunch;
using murmaline::testing::ForeignListener;
using murmaline::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The folder is declared first because the socket and lock paths are built from it. The lock
// object starts out not held; only settling acquires it. The counter is atomic because the
// server's handler may run on another thread than the test.
struct LaunchFixture {
    TempDir dir;
    fs::path socket = dir / "run/ipc.sock";
    ProfileLock lock { dir / "profile/murmaline-store.json.lock" };
    std::atomic<int> handed_over { 0 };
    std::vector<std::string> received_args;

    lib::SingleLaunchInput input(std::chrono::milliseconds patience = 2000ms) const
    {
        // The process id in the name keeps test processes that run side by side from sharing a
        // folder under /tmp.
        return { "murmaline-test-" + std::to_string(::getpid()), socket, { "murmaline", "--flag" }, "/work", patience, 20ms };
    }

    SingleLaunch settle(std::chrono::milliseconds patience = 2000ms)
    {
        auto launch = lib::settle_single_launch(input(patience), lock, common::system_clock(), common::system_sleeper());
        // A private folder made for this launch is the test's to remove.
        if (!launch.socket_path.empty() && launch.socket_path != socket)
            m_private_folders.push_back(launch.socket_path.parent_path());
        return launch;
    }

    std::unique_ptr<shell::AutomationServer> serve(fs::path const& path)
    {
        // Commands are answered with success at once. The second handler takes the handed-over
        // arguments and stores them before it raises the counter. The server listens for as long
        // as the returned pointer lives.
        auto server = std::make_unique<shell::AutomationServer>(
            path, [](shell::CommandCall, shell::ReplyFunction reply) { reply({ true, nullptr }); },
            [this](std::vector<std::string> const& args, std::string const&) {
                received_args = args;
                ++handed_over;
            });
        EXPECT_TRUE(server->start());
        return server;
    }

    ~LaunchFixture()
    {
        for (auto const& folder : m_private_folders)
            if (folder.string().starts_with("/tmp/murmaline-test-"))
                fs::remove_all(folder);
    }

private:
    std::vector<fs::path> m_private_folders;
};

bool has_warning(SingleLaunch const& launch, std::string_view text)
{
    for (auto const& warning : launch.warnings)
        if (warning.find(text) != std::string::npos)
            return true;
    return false;
}

}

TEST(SingleLaunch, HandsOverToTheRunningInstanceOrRunsWithTheLock)
{
    LaunchFixture fixture;
    {
        auto server = fixture.serve(fixture.socket);
        auto launch = fixture.settle();
        EXPECT_EQ(launch.outcome, SingleLaunch::Outcome::HandedOver);
        EXPECT_EQ(fixture.handed_over, 1);
        EXPECT_EQ(fixture.received_args, (std::vector<std::string> { "murmaline", "--flag" }));
        EXPECT_FALSE(fixture.lock.held());
    }
    // The server went away with the block above, so the same fixture now finds nobody to hand over
    // to and takes the lock. The handover before it had to leave the lock free.
    auto launch = fixture.settle();
    EXPECT_EQ(launch.outcome, SingleLaunch::Outcome::Run);
    EXPECT_EQ(launch.socket_path, fixture.socket);
    EXPECT_TRUE(launch.warnings.empty());
    EXPECT_TRUE(fixture.lock.held());
    EXPECT_EQ(murmaline::testing::file_mode(fixture.lock.path()), 0600u);
}

TEST(SingleLaunch, ALockedProfileIsHandedOverOnceItServesAndRefusedWhileItDoesNot)
{
    LaunchFixture fixture;
    // A second lock object on the same path plays the other instance, so the lock must conflict
    // between two objects of one process too.
    ProfileLock holder(fixture.lock.path());
    ASSERT_EQ(holder.try_acquire(), true);

    auto refused = fixture.settle(300ms);
    EXPECT_EQ(refused.outcome, SingleLaunch::Outcome::Refuse);
    EXPECT_NE(refused.refusal.find("Another instance runs on this profile"), std::string::npos) << refused.refusal;
    EXPECT_FALSE(fixture.lock.held());

    // The holder is still starting: its socket answers a moment later.
    std::unique_ptr<shell::AutomationServer> server;
    // The server comes up after 300 ms and the launch may wait 5 s, so it has to keep trying the
    // socket while the profile stays locked. The pointer lives outside the thread, so the server
    // outlasts it, and the join comes before the checks.
    std::thread starting([&] {
        std::this_thread::sleep_for(300ms);
        server = fixture.serve(fixture.socket);
    });
    auto launch = fixture.settle(5000ms);
    starting.join();
    EXPECT_EQ(launch.outcome, SingleLaunch::Outcome::HandedOver);
    EXPECT_EQ(fixture.handed_over, 1);
}

TEST(SingleLaunch, ALinkedSocketFolderIsNotTrusted)
{
    LaunchFixture fixture;
    // A working server of this user sits behind the link, so a handover would succeed if the link
    // were followed. The count of zero shows that it was not.
    auto server = fixture.serve(fixture.dir / "elsewhere/ipc.sock");
    fs::create_symlink(fixture.dir / "elsewhere", fixture.dir / "run");

    auto launch = fixture.settle();
    EXPECT_EQ(launch.outcome, SingleLaunch::Outcome::Run);
    EXPECT_EQ(fixture.handed_over, 0);
    EXPECT_TRUE(has_warning(launch, "is not a folder owned by this user")) << ::testing::PrintToString(launch.warnings);
    EXPECT_TRUE(launch.socket_path.string().starts_with("/tmp/murmaline-test-")) << launch.socket_path;
    EXPECT_EQ(murmaline::testing::file_mode(launch.socket_path.parent_path()), 0700u);
    EXPECT_TRUE(fixture.lock.held());
}

TEST(SingleLaunch, AListenerOfAnotherUserIsToldNothing)
{
    if (!ForeignListener::can_run())
        GTEST_SKIP() << "needs root to run a listener as another user";
    LaunchFixture fixture;
    // The folder is ours and private, but someone else's socket got in
    // while it was open to everyone.
    fs::create_directories(fixture.dir / "run");
    fs::permissions(fixture.dir.path(), fs::perms::all);
    fs::permissions(fixture.dir / "run", fs::perms::all);
    auto planted = ForeignListener::start(fixture.socket);
    ASSERT_TRUE(planted);
    // Closing the folder again makes the folder check pass, which leaves only the check of the
    // listener's user to turn the launch away. That user is known only after connecting, hence one
    // connection, and no byte may be sent before the check.
    fs::permissions(fixture.dir / "run", fs::perms::owner_all);

    auto launch = fixture.settle();
    EXPECT_EQ(launch.outcome, SingleLaunch::Outcome::Run);
    EXPECT_TRUE(has_warning(launch, "its listener runs as another user")) << ::testing::PrintToString(launch.warnings);
    EXPECT_NE(launch.socket_path, fixture.socket);
    auto tally = planted->tally();
    EXPECT_EQ(tally.connections, 1u);
    EXPECT_EQ(tally.bytes, 0u);
}

TEST(SingleLaunch, AFolderOfAnotherUserIsNotEvenConnectedTo)
{
    if (!ForeignListener::can_run())
        GTEST_SKIP() << "needs root to prepare a folder of another user";
    LaunchFixture fixture;
    fs::create_directories(fixture.dir / "run");
    fs::permissions(fixture.dir.path(), fs::perms::all);
    // The folder now belongs to the other user, and this is checked before any connection is made,
    // so the listener sees none. The test's base folder is opened to everyone so that this user
    // can reach the one inside it.
    ASSERT_EQ(::chown((fixture.dir / "run").c_str(), ForeignListener::nobody, ForeignListener::nobody), 0);
    auto planted = ForeignListener::start(fixture.socket);
    ASSERT_TRUE(planted);

    auto launch = fixture.settle();
    EXPECT_EQ(launch.outcome, SingleLaunch::Outcome::Run);
    EXPECT_TRUE(has_warning(launch, "is not a folder owned by this user")) << ::testing::PrintToString(launch.warnings);
    EXPECT_EQ(planted->tally().connections, 0u);
}
