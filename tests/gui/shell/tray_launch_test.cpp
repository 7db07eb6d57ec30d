#include "gtk_shell_harness.h"

#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"
#include "support/child_process.h"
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
        { "DISPLAY", std::getenv("DISPLAY") },
        { "DBUS_SESSION_BUS_ADDRESS", bus },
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

    ASSERT_TRUE(watcher->wait_for_registrations(1, std::chrono::seconds(20))) << read_text_file(dir / "output.log");
    std::string const service = watcher->registrations()[0].service;
    EXPECT_TRUE(service.starts_with("org.kde.StatusNotifierItem-" + std::to_string(process->pid()) + "-")) << service;

    // What a host reads: the development profile's tooltip and the menu.
    auto title = host->item_property(service, "Title");
    ASSERT_TRUE(title) << title.error();
    EXPECT_STREQ(g_variant_get_string(title->get(), nullptr), "Murmaline (dev)");
    auto menu = host->menu(service);
    ASSERT_TRUE(menu) << menu.error();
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
    EXPECT_EQ(process->wait(std::chrono::seconds(20)), 0) << read_text_file(dir / "output.log");
}
