/*
 * Starts the program inside a headless sway session and checks that the compositor really holds a
 * window of that process. The test asks for the main window over the program's socket, then polls
 * the compositor's tree through has_window_of until a window with the child's pid turns up or the
 * deadline passes.
 */
#include "support/child_process.h"
#include "support/program_launch.h"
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
    // A failed tool run counts as "no window", so the polling caller simply tries again.
    auto tree = desktop.run_tool({ "swaymsg", "-t", "get_tree" });
    if (!tree)
        return false;
    auto json = nlohmann::json::parse(*tree, nullptr, false);
    // Depth-first walk with its own stack. The entries point into json, which must stay alive and
    // unchanged until the walk ends.
    std::vector<nlohmann::json const*> nodes { &json };
    while (!nodes.empty()) {
        auto const* node = nodes.back();
        nodes.pop_back();
        // Nodes without a pid yield 0, which matches no launched program.
        if (node->value("pid", 0) == pid)
            return true;
        // sway lists tiled and floating children under separate keys; following only the first
        // would miss a floating window.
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
    ProgramLaunch launch;
    launch.headless = false;
    launch.env["XDG_SESSION_TYPE"] = "wayland";
    launch.env["WAYLAND_DISPLAY"] = (*desktop)->socket();
    launch.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    launch.env["NO_AT_BRIDGE"] = "1";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    auto focused = client->request("focus_main_window", { { "section", "historique" } });
    ASSERT_TRUE(focused);
    EXPECT_EQ((*focused)["ok"], true) << focused->dump();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool shown = false;
    // The tree is read before the clock, so shown holds the result of the last look even when time
    // runs out. With 100 ms pauses that is at most about 200 looks in 20 s.
    while (!(shown = has_window_of(**desktop, process->pid())) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(shown) << launch.output();

    process->kill(SIGTERM);
    process->wait(std::chrono::seconds(20));
}
