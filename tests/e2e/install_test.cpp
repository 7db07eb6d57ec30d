/*
 * Installs the built program into a temporary folder and packs it as a Debian package, then checks
 * the contents of each with the platform's own tools. Both tests call outside commands through one
 * helper, which records a command that could not be run as a test failure and still returns an
 * output to look at. The first test goes on to start the staged executable and talk to it over its
 * socket, so it also covers running away from the build tree. The second only reads the package's
 * file listing and dependency field; it installs nothing. Both work from the build tree at
 * MURMALINE_BINARY_DIR.
 */
#include "common/command_runner.h"

#include "support/process_memory.h"
#include "support/program_launch.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"
#include "support/wav_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// The base name shared by the launcher, the metainfo file and the icons. It already ends in
// "desktop", so the launcher's full file name is com.murmaline.desktop.desktop.
constexpr char const* app_id = "com.murmaline.desktop";

// A command that cannot be run is a non-fatal failure here, because gtest's ASSERT macros only
// work in functions returning void. The caller then gets a default output and goes on, so callers
// that depend on the result assert success() themselves.
common::CommandOutput run(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {})
{
    common::CommandRequest request;
    request.argv = std::move(argv);
    request.set_env = std::move(env);
    // One limit serves both the slow steps, installing and packing, and the short queries.
    request.timeout = std::chrono::minutes(3);
    auto output = common::system_command_runner().run(request);
    // The message reads the name from the request because argv has been moved from by now.
    EXPECT_TRUE(output) << request.argv.front() << ": " << (output ? "" : output.error());
    return output ? *output : common::CommandOutput {};
}

// Width and height from a PNG file's header chunk.
std::pair<int, int> png_size(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> header {};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    // A missing file or one shorter than 24 bytes leaves the stream failed, and the result is 0 by
    // 0, which matches none of the expected icon sizes.
    if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G')
        return { 0, 0 };
    // PNG stores numbers with the highest byte first. The 8-byte signature, the chunk length and
    // the chunk type fill bytes 0 to 15, so the width starts at 16 and the height at 20. A width
    // of 256 is stored as 00 00 01 00, which gives 1 << 8.
    auto big_endian = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
    return { big_endian(16), big_endian(20) };
}

// The first line that starts with the key and "=" wins. Including the "=" keeps "Comment" from
// matching "Comment[fr]=...". A missing key and an empty value both give an empty string.
std::string entry_value(std::string const& entry, std::string const& key)
{
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return {};
}

}

TEST(Install, APrefixGetsTheProgramItsLauncherAndIconsAndTheProgramRunsFromThere)
{
    TempDir stage;
    // DESTDIR is put in front of the prefix only when files are written. They land under the stage
    // folder without touching the real /usr, while the launcher still names /usr/bin/murmaline, as
    // checked below.
    auto installed = run({ "cmake", "--install", MURMALINE_BINARY_DIR, "--prefix", "/usr" }, { { "DESTDIR", stage.path().string() } });
    ASSERT_TRUE(installed.success()) << installed.stdout_text << installed.stderr_text;
    auto const usr = stage / "usr";

    auto const executable = usr / "bin/murmaline";
    ASSERT_TRUE(std::filesystem::is_regular_file(executable));
    // The execute bit for others matters because the users who run an installed program are
    // usually not its owner.
    EXPECT_NE(std::filesystem::status(executable).permissions() & std::filesystem::perms::others_exec, std::filesystem::perms::none);
    // The program carries its modules: there is no other program file.
    EXPECT_FALSE(std::filesystem::exists(usr / "lib/murmaline"));
    // Only a package installs the udev rule.
    EXPECT_FALSE(std::filesystem::exists(usr / "lib/udev"));

    auto const entry_path = usr / "share/applications" / (std::string(app_id) + ".desktop");
    auto const entry = read_text_file(entry_path);
    EXPECT_EQ(entry_value(entry, "Exec"), "/usr/bin/murmaline");
    // The icon is a bare name, not a path, so it is looked up in the icon theme. The files checked
    // under hicolor below must therefore carry the same name.
    EXPECT_EQ(entry_value(entry, "Icon"), app_id);
    EXPECT_EQ(entry_value(entry, "Categories"), "Utility;Accessibility;");
    // GTK names the windows' class after the program name "murmaline".
    EXPECT_EQ(entry_value(entry, "StartupWMClass"), "murmaline");
    for (auto const* language : { "fr", "de", "nl" })
        EXPECT_FALSE(entry_value(entry, std::string("Comment[") + language + "]").empty()) << language;
    auto valid_entry = run({ "desktop-file-validate", entry_path.string() });
    EXPECT_TRUE(valid_entry.success()) << valid_entry.stdout_text << valid_entry.stderr_text;

    auto const metainfo = usr / "share/metainfo" / (std::string(app_id) + ".metainfo.xml");
    // Without --no-net the validator would also try the links in the metainfo, and the result
    // would depend on the network.
    auto valid_metainfo = run({ "appstreamcli", "validate", "--no-net", metainfo.string() });
    EXPECT_TRUE(valid_metainfo.success()) << valid_metainfo.stdout_text << valid_metainfo.stderr_text;

    auto const icons = usr / "share/icons/hicolor";
    EXPECT_TRUE(std::filesystem::is_regular_file(icons / "scalable/apps" / (std::string(app_id) + ".svg")));
    // The pixel size is read from each file, so an icon placed in the folder of another size
    // fails, as does a missing one.
    for (int size : { 32, 128, 256 }) {
        auto png = icons / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (std::string(app_id) + ".png");
        EXPECT_EQ(png_size(png), std::make_pair(size, size)) << png;
    }

    ProgramLaunch launch;
    // The staged file is started directly, since the launcher's Exec path points at the real /usr.
    launch.executable = executable;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();
    auto identity = client->request("get_runtime_identity");
    ASSERT_TRUE(identity);
    EXPECT_EQ((*identity)["ok"], true) << identity->dump();
    // The installed program opens the media prober it carries when a file
    // is measured.
    auto const memo = stage / "memo.mp3";
    write_quiet_mp3(memo, 2);
    auto answer = client->request("backend_transcribe_file", { { "filePath", memo.string() } });
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true) << answer->dump() << launch.output();
    // The mapping is checked after the answer, so the module must still be mapped once the request
    // is done. The memfd name shows that it came from memory and not from a module file on disk.
    EXPECT_TRUE(maps_file_starting_with(process->pid(), "memfd:murmaline-media-probe.so"));
    EXPECT_EQ(launch.output().find("Media prober unavailable"), std::string::npos) << launch.output();
}

TEST(Install, TheDebianPackageHoldsTheProgramItsLauncherIconsAndUdevRule)
{
    TempDir out;
    // The package goes to the temporary folder, so a .deb left in the build tree by an earlier run
    // cannot be picked up below.
    auto packed = run({ "cpack", "-G", "DEB", "-B", out.path().string(), "--config", std::string(MURMALINE_BINARY_DIR) + "/CPackConfig.cmake" });
    ASSERT_TRUE(packed.success()) << packed.stdout_text << packed.stderr_text;
    std::filesystem::path deb;
    // The package's file name depends on its version and architecture, so it is found by its
    // extension.
    for (auto const& file : std::filesystem::directory_iterator(out.path())) {
        if (file.path().extension() == ".deb")
            deb = file.path();
    }
    ASSERT_FALSE(deb.empty()) << packed.stdout_text;

    auto listing = run({ "dpkg-deb", "-c", deb.string() });
    ASSERT_TRUE(listing.success()) << listing.stderr_text;
    // Each path is searched with the space before it and the line end after it. This matches a
    // whole entry and not the start of a longer path.
    for (std::string const path : {
             "./usr/bin/murmaline",
             "./usr/share/applications/com.murmaline.desktop.desktop",
             "./usr/share/metainfo/com.murmaline.desktop.metainfo.xml",
             "./usr/share/icons/hicolor/scalable/apps/com.murmaline.desktop.svg",
             "./usr/share/icons/hicolor/32x32/apps/com.murmaline.desktop.png",
             "./usr/share/icons/hicolor/128x128/apps/com.murmaline.desktop.png",
             "./usr/share/icons/hicolor/256x256/apps/com.murmaline.desktop.png",
             "./usr/lib/udev/rules.d/70-murmaline-speechmike.rules",
         })
        EXPECT_NE(listing.stdout_text.find(" " + path + "\n"), std::string::npos) << path << "\n" << listing.stdout_text;
    // No line end is added here, so this finds the folder itself as well as anything inside it.
    EXPECT_EQ(listing.stdout_text.find("./usr/lib/murmaline"), std::string::npos) << listing.stdout_text;

    auto depends = run({ "dpkg-deb", "-f", deb.string(), "Depends" });
    ASSERT_TRUE(depends.success()) << depends.stderr_text;
    // Every dependency names a package that exists: the ones the build
    // linked are installed on this machine.
    std::set<std::string> names;
    // Items are split at commas and cut down to the bare package name. " libexample1 (>= 2.0)"
    // starts at index 1 and ends at the next space, giving "libexample1". A ":" cuts off an
    // architecture, and of alternatives joined by "|" only the first is kept.
    std::istringstream alternatives(depends.stdout_text);
    for (std::string item; std::getline(alternatives, item, ',');) {
        auto begin = item.find_first_not_of(" \n");
        if (begin == std::string::npos)
            continue;
        // When nothing follows the name, end is npos and substr takes the rest of the item.
        auto end = item.find_first_of(" (:|\n", begin);
        names.insert(item.substr(begin, end - begin));
    }
    EXPECT_TRUE(names.contains("libc6")) << depends.stdout_text;
    EXPECT_TRUE(names.contains("libsqlite3-0")) << depends.stdout_text;
    // The libraries of the modules inside the program file count too: the
    // desktop shell's toolkit and the media prober's libavformat.
    for (std::string const prefix : { "libgtk-3-0", "libwebkit2gtk-4.1-0", "libnotify4", "libavformat" })
        EXPECT_TRUE(std::ranges::any_of(names, [&](std::string const& name) { return name.starts_with(prefix); })) << prefix << "\n" << depends.stdout_text;
    // The names come from a set, so a package listed twice is queried once.
    for (auto const& name : names) {
        auto known = run({ "dpkg-query", "-W", "-f=${Status}", name });
        EXPECT_NE(known.stdout_text.find("installed"), std::string::npos) << name;
    }
}
