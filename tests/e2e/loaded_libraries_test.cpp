/*
 * Starts the real program and inspects the memory of the live process to see which libraries it
 * has loaded, and from where. The order of the checks carries the meaning: libraries are expected
 * to be absent before a file is transcribed, and the prober's to be present afterwards. One test
 * runs the built executable headless. The other two run a copy with unusable module files placed
 * near it, once with a private display and session bus and once with a display that cannot be
 * opened.
 */
#include "common/command_runner.h"

#include "support/private_session_bus.h"
#include "support/process_memory.h"
#include "support/program_launch.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"
#include "support/wav_files.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// The libraries of the desktop shell and of the media prober, and the
// modules that bring them in (the program's own copies, which show as
// anonymous files).
constexpr char const* desktop_libraries[] = { "memfd:murmaline-gtk-shell.so", "murmaline-gtk-shell.so", "libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so",
    "libjavascriptcoregtk-4.1.so", "libnotify.so" };
// The names stop at ".so" because the version number that follows in a shared library's file name
// differs between systems.
constexpr char const* prober_libraries[] = { "memfd:murmaline-media-probe.so", "libavformat.so", "libavcodec.so" };

// The addresses (relative to the program's load address) of the bytes of
// the modules the program carries, from its symbol table.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> embedded_module_ranges()
{
    common::CommandRequest request;
    // Undefined symbols are printed without an address. Leaving them out keeps every line at three
    // columns, which the reading loop below relies on.
    request.argv = { "nm", "--defined-only", MURMALINE_EXECUTABLE };
    auto output = common::system_command_runner().run(request);
    std::map<std::string, std::uintptr_t> symbols;
    // If nm cannot be run, the text is empty and no symbol is found. Every range then comes out as
    // 0 to 0, which the caller's check that begin is below end turns into a failure.
    std::istringstream lines(output ? output->stdout_text : "");
    for (std::string address, kind, name; lines >> address >> kind >> name;)
        if (name.find("_embedded_") != std::string::npos)
            symbols[name] = std::stoull(address, nullptr, 16);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    // The symbols spell the module names with underscores, unlike the file names. Looking up a
    // missing symbol inserts 0, so a renamed symbol also shows up as a bad range in the caller and
    // is not skipped silently.
    for (auto const* module : { "murmaline_gtk_shell", "murmaline_media_probe" })
        ranges.emplace_back(symbols[std::string(module) + "_embedded_begin"], symbols[std::string(module) + "_embedded_end"]);
    return ranges;
}

}

TEST(LoadedLibraries, HeadlessMapsNoDesktopLibrariesAndTheProberOnlyOnceAFileIsMeasured)
{
    ProgramLaunch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    // An answered request shows that the program is up and serving, so the absences checked next
    // are not just those of a process still starting.
    ASSERT_TRUE(client->request("get_runtime_storage_paths"));
    for (auto const* library : desktop_libraries)
        EXPECT_FALSE(maps_file_starting_with(process->pid(), library)) << library;
    for (auto const* library : prober_libraries)
        EXPECT_FALSE(maps_file_starting_with(process->pid(), library)) << library;
    // The modules' bytes in the program file stay on disk until one is used.
    auto base = mapping_base(process->pid(), MURMALINE_EXECUTABLE);
    // The symbol addresses are relative to where the program was loaded, so without this base they
    // cannot be turned into addresses in the running process.
    ASSERT_TRUE(base);
    for (auto const& [begin, end] : embedded_module_ranges()) {
        // An empty range would have no resident pages either and would pass the next check without
        // proving anything.
        ASSERT_LT(begin, end);
        // With a base of 0x555500000000 and a begin of 0x4a1000, the range starts at
        // 0x5555004a1000. This has to run before the transcription below, which makes the program
        // use the prober's bytes.
        EXPECT_EQ(resident_pages(process->pid(), *base + begin, *base + end), 0) << std::hex << begin;
    }

    auto const memo = launch.dir / "memo.mp3";
    write_quiet_mp3(memo, 2);
    auto answer = client->request("backend_transcribe_file", { { "filePath", memo.string() } });
    ASSERT_TRUE(answer);
    // This is fatal because the mapping checks that follow only mean something if the file was
    // really handled.
    ASSERT_EQ((*answer)["ok"], true) << answer->dump();
    for (auto const* library : prober_libraries)
        EXPECT_TRUE(maps_file_starting_with(process->pid(), library)) << library;
    EXPECT_EQ(launch.output().find("Media prober unavailable"), std::string::npos) << launch.output();
    // The desktop list is checked a second time to show that loading the prober does not bring in
    // the shell's libraries as well.
    for (auto const* library : desktop_libraries)
        EXPECT_FALSE(maps_file_starting_with(process->pid(), library)) << library;
}

namespace {

// The program file copied alone into an empty folder, as an update leaves
// it; beside it lie module files of another build, which it must not use.
std::filesystem::path lone_copy_with_stale_modules_beside(ProgramLaunch& launch)
{
    // The two folders mirror an installed layout, with lib/murmaline next to bin, so stale modules
    // lie both beside the executable and in the library folder.
    auto const bin = launch.dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(launch.dir / "lib" / "murmaline");
    auto const executable = bin / "murmaline";
    std::filesystem::copy_file(MURMALINE_EXECUTABLE, executable);
    // The stale files hold plain text, which the dynamic loader cannot open as a library. A
    // program that picked one of them would therefore fail to load its module.
    for (auto const& folder : { bin, launch.dir / "lib" / "murmaline" })
        for (auto const* module : { "murmaline-gtk-shell.so", "murmaline-media-probe.so" })
            write_text_file(folder / module, "a module of another build");
    return executable;
}

}

TEST(LoadedLibraries, ALoneCopyOfTheProgramOpensTheShellAndProberItCarries)
{
    // The display and the bus are declared before the process. Locals are destroyed in reverse
    // order, so both outlive the process handle that depends on them.
    auto xvfb = XvfbServer::start();
    if (!xvfb)
        GTEST_SKIP() << "no private X server: " << xvfb.error();
    auto bus = PrivateSessionBus::start();
    if (!bus)
        GTEST_SKIP() << "no private session bus";

    ProgramLaunch launch;
    launch.headless = false;
    // The copy is made inside this launch's own folder and must be in place before start().
    launch.executable = lone_copy_with_stale_modules_beside(launch);
    launch.env["DISPLAY"] = xvfb->display();
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    launch.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    // Keeps GTK from connecting to the accessibility bus, which the private session does not need.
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
    // The modules must appear under their memfd names, and one library that each depends on must
    // be mapped too, which shows that the modules were really loaded.
    for (auto const* library : { "memfd:murmaline-gtk-shell.so", "memfd:murmaline-media-probe.so", "libgtk-3.so", "libavformat.so" })
        EXPECT_TRUE(maps_file_starting_with(process->pid(), library)) << library << "\n" << launch.output();
    // The plain names would belong to the files on disk, so finding one here would mean that a
    // stale module had been mapped.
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
    // This is not a valid display name, so opening it fails even on a machine that has a running X
    // server.
    launch.env["DISPLAY"] = ":no-display";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    auto answer = client->request("get_runtime_storage_paths");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    // The message is matched in two parts, which leaves the reason between the parentheses free to
    // vary.
    EXPECT_NE(launch.output().find("Desktop shell unavailable ("), std::string::npos) << launch.output();
    EXPECT_NE(launch.output().find("); running headless"), std::string::npos) << launch.output();
    // The stale files near the copy must not be the reason given; the missing display is the
    // failure under test.
    EXPECT_EQ(launch.output().find("another build"), std::string::npos) << launch.output();
}
