#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"
#include "support/child_process.h"
#include "support/socket_client.h"
#include "support/sway_desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// Whether a window of process `pid` is in the compositor's tree.
bool has_window_of(SwayDesktop& desktop, pid_t pid)
{
    auto tree = desktop.run_tool({ "swaymsg", "-t", "get_tree" });
    if (!tree)
        return false;
    auto json = nlohmann::json::parse(*tree, nullptr, false);
    std::vector<nlohmann::json const*> nodes { &json };
    while (!nodes.empty()) {
        auto const* node = nodes.back();
        nodes.pop_back();
        if (node->value("pid", 0) == pid)
            return true;
        for (char const* key : { "nodes", "floating_nodes" })
            if (node->contains(key))
                for (auto const& child : (*node)[key])
                    nodes.push_back(&child);
    }
    return false;
}

}

// A Wayland session with no Xwayland: no DISPLAY, only the compositor.
TEST(WaylandLaunch, TheProgramInAWaylandOnlySessionOpensItsWindowsOnTheCompositor)
{
    auto desktop = SwayDesktop::start();
    if (!desktop)
        GTEST_SKIP() << "no headless sway here: " << desktop.error();
    TempDir dir;
    auto const root = dir / "profile";
    for (auto const* name : { "home", "run", "cache", "data" })
        std::filesystem::create_directories(dir / name);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    auto env = minimal_environment({
        { "HOME", (dir / "home").string() },
        { "XDG_RUNTIME_DIR", (dir / "run").string() },
        { "XDG_CACHE_HOME", (dir / "cache").string() },
        { "XDG_DATA_HOME", (dir / "data").string() },
        { "XDG_SESSION_TYPE", "wayland" },
        { "WAYLAND_DISPLAY", (*desktop)->socket() },
        { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
        { "NO_AT_BRIDGE", "1" },
        { "MURMALINE_MOCK_BACKEND", "1" },
        { "MURMALINE_MOCK_HARDWARE", "1" },
    });
    auto process = ChildProcess::start({ MURMALINE_EXECUTABLE, "--murmaline-profile-root=" + root.string() }, env, (dir / "output.log").string());
    ASSERT_TRUE(process);

    lib::RuntimeProfileConfig profile { root.string(), true, false, lib::DevIdentityReason::ProfileRoot };
    auto socket = dir / "run" / lib::dev_bundle_identifier(profile, lib::app_identifier) / "ipc.sock";
    auto client = SocketClient::connect(socket, std::chrono::seconds(20));
    ASSERT_TRUE(client) << read_text_file(dir / "output.log");
    auto focused = client->request("focus_main_window", { { "section", "historique" } });
    ASSERT_TRUE(focused);
    EXPECT_EQ((*focused)["ok"], true) << focused->dump();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool shown = false;
    while (!(shown = has_window_of(**desktop, process->pid())) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(shown) << read_text_file(dir / "output.log");

    process->kill(SIGTERM);
    process->wait(std::chrono::seconds(20));
}
