/*
 * Launches the program as a child process on the shared desktop's session bus and drives it from
 * outside through its tray item. A fake watcher records the registration, a host client reads the
 * title and menu and clicks entries, and a socket client receives the resulting event. The watcher
 * has to be on the bus before the launch, and the socket has to be connected before the first
 * click.
 */
#include "gtk_shell_harness.h"

#include "support/child_process.h"
#include "support/program_launch.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/socket_client.h"
#include "support/status_notifier_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace murmaline;
using namespace murmaline::testing;
using Entry = StatusNotifierClient::MenuEntry;

TEST(TrayLaunch, TheProgramRegistersItsTrayIconAndItsQuitEntryEndsItWithStatusZero)
{
    ASSERT_TRUE(GuiDesktop::instance() && GuiDesktop::instance()->ready());
    std::string const bus = GuiDesktop::instance()->bus_address();
    auto watcher = FakeStatusNotifierWatcher::start(bus);
    ASSERT_TRUE(watcher);
    auto host = StatusNotifierClient::connect(bus);
    ASSERT_TRUE(host);

    ProgramLaunch launch;
    launch.headless = false;
    launch.env["DISPLAY"] = std::getenv("DISPLAY");
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    launch.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    launch.env["NO_AT_BRIDGE"] = "1";
    auto process = launch.start();
    ASSERT_TRUE(process);
    // The client connects before any menu click, so it is already listening when the click on
    // entry 3 sends its event.
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    ASSERT_TRUE(watcher->wait_for_registrations(1, std::chrono::seconds(20))) << launch.output();
    // The item's name carries the process id, so the prefix ties the registration to the child
    // started above: pid 4242 would give "org.kde.StatusNotifierItem-4242-".
    std::string const service = watcher->registrations()[0].service;
    EXPECT_TRUE(service.starts_with("org.kde.StatusNotifierItem-" + std::to_string(process->pid()) + "-")) << service;

    // What a host reads: the development profile's tooltip and the menu.
    auto title = host->item_property(service, "Title");
    ASSERT_TRUE(title) << title.error();
    EXPECT_STREQ(g_variant_get_string(title->get(), nullptr), "Murmaline (dev)");
    auto menu = host->menu(service);
    ASSERT_TRUE(menu) << menu.error();
    // The leading numbers are the ids that menu_event takes below. The separator uses up id 4,
    // which makes the quit entry 5.
    EXPECT_EQ(*menu, (std::vector<Entry> {
                         { 1, "standard", "Ouvrir Murmaline", true },
                         { 2, "standard", "Préférences", true },
                         { 3, "standard", "Historique", true },
                         { 4, "separator", "", true },
                         { 5, "standard", "Quitter Murmaline", true },
                     }));

    ASSERT_TRUE(host->menu_event(service, 3));
    auto navigation = client->wait_event("tray_navigate");
    ASSERT_TRUE(navigation);
    EXPECT_EQ(*navigation, Json({ { "event", "tray_navigate" }, { "target", "*" }, { "payload", "historique" } }));

    ASSERT_TRUE(host->menu_event(service, 5));
    // No signal is sent, so the zero status has to come from the program's own way out after the
    // click.
    EXPECT_EQ(process->wait(std::chrono::seconds(20)), 0) << launch.output();
}
