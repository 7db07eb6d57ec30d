#include "support/private_session_bus.h"
#include "support/process_memory.h"
#include "support/program_launch.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"
#include "support/wav_files.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// The libraries of the desktop shell and of the media prober, and the
// modules that bring them in (the program's own copies, which show as
// anonymous files).
constexpr char const* desktop_libraries[] = { "memfd:murmaline-gtk-shell.so", "murmaline-gtk-shell.so", "libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so",
    "libjavascriptcoregtk-4.1.so", "libnotify.so" };
constexpr char const* prober_libraries[] = { "memfd:murmaline-media-probe.so", "libavformat.so", "libavcodec.so" };

}

TEST(LoadedLibraries, HeadlessMapsNoDesktopLibrariesAndTheProberOnlyOnceAFileIsMeasured)
{
    ProgramLaunch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    ASSERT_TRUE(client->request("get_runtime_storage_paths"));
    for (auto const* library : desktop_libraries)
        EXPECT_FALSE(maps_file_starting_with(process->pid(), library)) << library;
    for (auto const* library : prober_libraries)
        EXPECT_FALSE(maps_file_starting_with(process->pid(), library)) << library;

    auto const memo = launch.dir / "memo.mp3";
    write_quiet_mp3(memo, 2);
    auto answer = client->request("backend_transcribe_file", { { "filePath", memo.string() } });
    ASSERT_TRUE(answer);
    ASSERT_EQ((*answer)["ok"], true) << answer->dump();
    for (auto const* library : prober_libraries)
        EXPECT_TRUE(maps_file_starting_with(process->pid(), library)) << library;
    EXPECT_EQ(launch.output().find("Media prober unavailable"), std::string::npos) << launch.output();
    for (auto const* library : desktop_libraries)
        EXPECT_FALSE(maps_file_starting_with(process->pid(), library)) << library;
}

namespace {

// The program file copied alone into an empty folder, as an update leaves
// it; beside it lie module files of another build, which it must not use.
std::filesystem::path lone_copy_with_stale_modules_beside(ProgramLaunch& launch)
{
    auto const bin = launch.dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(launch.dir / "lib" / "murmaline");
    auto const executable = bin / "murmaline";
    std::filesystem::copy_file(MURMALINE_EXECUTABLE, executable);
    for (auto const& folder : { bin, launch.dir / "lib" / "murmaline" })
        for (auto const* module : { "murmaline-gtk-shell.so", "murmaline-media-probe.so" })
            write_text_file(folder / module, "a module of another build");
    return executable;
}

}

TEST(LoadedLibraries, ALoneCopyOfTheProgramOpensTheShellAndProberItCarries)
{
    auto xvfb = XvfbServer::start();
    if (!xvfb)
        GTEST_SKIP() << "no private X server: " << xvfb.error();
    auto bus = PrivateSessionBus::start();
    if (!bus)
        GTEST_SKIP() << "no private session bus";

    ProgramLaunch launch;
    launch.headless = false;
    launch.executable = lone_copy_with_stale_modules_beside(launch);
    launch.env["DISPLAY"] = xvfb->display();
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    launch.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    launch.env["NO_AT_BRIDGE"] = "1";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    auto const memo = launch.dir / "memo.mp3";
    write_quiet_mp3(memo, 2);
    auto answer = client->request("backend_transcribe_file", { { "filePath", memo.string() } });
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true) << answer->dump() << launch.output();
    for (auto const* library : { "memfd:murmaline-gtk-shell.so", "memfd:murmaline-media-probe.so", "libgtk-3.so", "libavformat.so" })
        EXPECT_TRUE(maps_file_starting_with(process->pid(), library)) << library << "\n" << launch.output();
    for (auto const* stale : { "murmaline-gtk-shell.so", "murmaline-media-probe.so" })
        EXPECT_FALSE(maps_file_starting_with(process->pid(), stale)) << stale;
    EXPECT_EQ(launch.output().find("Desktop shell unavailable"), std::string::npos) << launch.output();
    EXPECT_EQ(launch.output().find("Media prober unavailable"), std::string::npos) << launch.output();
}

TEST(LoadedLibraries, WithoutADisplayTheShellItCarriesSaysSoAndTheProgramRunsHeadless)
{
    ProgramLaunch launch;
    launch.headless = false;
    launch.executable = lone_copy_with_stale_modules_beside(launch);
    launch.env["DISPLAY"] = ":no-display";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    auto answer = client->request("get_runtime_storage_paths");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    EXPECT_NE(launch.output().find("Desktop shell unavailable ("), std::string::npos) << launch.output();
    EXPECT_NE(launch.output().find("); running headless"), std::string::npos) << launch.output();
    EXPECT_EQ(launch.output().find("another build"), std::string::npos) << launch.output();
}
