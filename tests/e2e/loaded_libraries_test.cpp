#include "support/process_memory.h"
#include "support/program_launch.h"
#include "support/socket_client.h"
#include "support/wav_files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// The libraries of the desktop shell and of the media prober, and the
// modules that bring them in.
constexpr char const* desktop_libraries[] = { "murmaline-gtk-shell.so", "libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so",
    "libjavascriptcoregtk-4.1.so", "libnotify.so" };
constexpr char const* prober_libraries[] = { "murmaline-media-probe.so", "libavformat.so", "libavcodec.so" };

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

TEST(LoadedLibraries, WithoutItsDesktopModuleTheProgramSaysSoAndRunsHeadless)
{
    ProgramLaunch launch;
    launch.headless = false;
    // A program file alone in its folder, with no module beside it or in
    // ../lib/murmaline.
    auto const bin = launch.dir / "bin";
    std::filesystem::create_directories(bin);
    launch.executable = bin / "murmaline";
    std::error_code linked;
    std::filesystem::create_hard_link(MURMALINE_EXECUTABLE, launch.executable, linked);
    if (linked)
        std::filesystem::copy_file(MURMALINE_EXECUTABLE, launch.executable);
    // Never opened: the shell's module is missing before any display is.
    launch.env["DISPLAY"] = ":no-display";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    auto answer = client->request("get_runtime_storage_paths");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    auto const lib = (launch.dir / "lib" / "murmaline").string();
    EXPECT_NE(launch.output().find("Desktop shell unavailable (murmaline-gtk-shell.so not found (looked in " + bin.string() + ", " + lib + ")); running headless"),
        std::string::npos)
        << launch.output();
    EXPECT_FALSE(maps_file_starting_with(process->pid(), "libgtk-3.so"));
}
