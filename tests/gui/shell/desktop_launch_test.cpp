/*
 * Launches the program as a child process on the test desktop's X display and session bus and
 * drives it through its socket. The first request is checked by its trace in the store file,
 * against the screen size this process reads from the same display. The second is checked by its
 * reply and by the event that the socket then delivers.
 */
#include "gtk_shell_harness.h"

#include "support/child_process.h"
#include "support/program_launch.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <X11/Xlib.h>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// The size of the test display's only screen.
std::optional<std::pair<int, int>> screen_size()
{
    // A null name makes Xlib use DISPLAY from this process's environment, which is also the value
    // the child gets, so both see the same screen.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    std::pair<int, int> size { DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)) };
    XCloseDisplay(display);
    return size;
}

}

TEST(DesktopLaunch, TheProgramOnADisplayRunsTheDesktopShellBehindTheSocket)
{
    ASSERT_TRUE(GuiDesktop::instance() && GuiDesktop::instance()->ready());
    ProgramLaunch launch;
    launch.headless = false;
    launch.env["DISPLAY"] = std::getenv("DISPLAY");
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Every function the desktop shell module calls must be one the
    // program exports: bind them all when the module is opened.
    launch.env["LD_BIND_NOW"] = "1";
    launch.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    launch.env["NO_AT_BRIDGE"] = "1";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    // Only a shell with a display knows monitors and window sizes.
    auto centred = client->request("badge_center");
    ASSERT_TRUE(centred);
    EXPECT_EQ((*centred)["ok"], true) << centred->dump();
    auto const screen = screen_size();
    ASSERT_TRUE(screen);
    Json const stored = Json::parse(read_text_file(launch.root / "config" / "murmaline-store.json"), nullptr, false);
    // Centring a 220 by 60 badge: on a 1280 by 800 screen, x is (1280 - 220) / 2 = 530 and y is
    // (800 - 60) / 2 = 370.
    EXPECT_EQ(stored.value("badge_position_x", Json()), (screen->first - 220) / 2) << stored.dump();
    EXPECT_EQ(stored.value("badge_position_y", Json()), (screen->second - 60) / 2) << stored.dump();

    auto focused = client->request("focus_main_window", { { "section", "historique" } });
    ASSERT_TRUE(focused);
    EXPECT_EQ((*focused)["ok"], true) << focused->dump();
    auto navigation = client->wait_event("tray_navigate");
    ASSERT_TRUE(navigation);
    EXPECT_EQ(*navigation, Json({ { "event", "tray_navigate" }, { "target", "*" }, { "payload", "historique" } }));

    process->kill(SIGTERM);
    process->wait(std::chrono::seconds(20));
}
