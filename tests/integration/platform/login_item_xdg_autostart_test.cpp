#include "platform/login_item.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

using namespace murmaline;
namespace support = murmaline::testing;
namespace fs = std::filesystem;

namespace {

constexpr char const* executable = "/opt/murmaline/bin/murmaline";

// The directory must be declared before the environment, whose initializer already uses its path.
struct Home {
    support::TempDir dir;
    common::MapEnv env { { { "HOME", (dir / "home").string() } } };
    fs::path entry() const { return dir / "home" / ".config" / "autostart" / "com.murmaline.desktop.autostart.desktop"; }

    std::unique_ptr<platform::LoginItem> item(std::string path = executable, platform::Identity identity = platform::Identity::Normal)
    {
        return platform::create_login_item({ env, std::move(path), identity });
    }
};

}

TEST(XdgAutostart, RegisteringWritesAnEntryForThisExecutableThatMatches)
{
    Home home;
    auto item = home.item();
    EXPECT_FALSE(item->matches());
    ASSERT_TRUE(item->register_item());
    EXPECT_EQ(support::read_text_file(home.entry()),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Murmaline\n"
        "Exec=/opt/murmaline/bin/murmaline --autostart\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(support::file_mode(home.entry().parent_path()), 0700u);
    EXPECT_TRUE(item->matches());
    // The entry is still there, but it names another path; the comparison is with the caller's own
    // executable.
    EXPECT_FALSE(home.item("/usr/bin/murmaline")->matches()) << "another copy of the program";

    ASSERT_TRUE(item->unregister_item());
    EXPECT_FALSE(fs::exists(home.entry()));
    EXPECT_FALSE(item->matches());
    EXPECT_TRUE(item->unregister_item()) << "a missing entry is no error";
}

TEST(XdgAutostart, ExecutablePathWithReservedCharactersIsQuoted)
{
    Home home;
    // Contains a blank, a percent sign, quotes, a dollar sign, backticks and a backslash, each of
    // which has a special meaning in an Exec line.
    std::string path = "/home/jo/My Apps/50% \"beta\"/$HOME`x`\\murmaline";
    auto item = home.item(path);
    ASSERT_TRUE(item->register_item());
    std::string text = support::read_text_file(home.entry());
    // Two layers of escaping add up. Quoting puts one backslash before a quote, dollar, backtick
    // or backslash, and the string rules of desktop entries then double every backslash. In the
    // file a dollar sign therefore has two backslashes before it, and a single backslash becomes
    // four. The percent sign is doubled because a single one starts a field code. The C++ literal
    // doubles the backslashes once more.
    EXPECT_NE(text.find("Exec=\"/home/jo/My Apps/50%% \\\\\"beta\\\\\"/\\\\$HOME\\\\`x\\\\`\\\\\\\\murmaline\" --autostart\n"), std::string::npos) << text;
    EXPECT_TRUE(item->matches());
    // One letter is missing at the end, which shows that the unescaped path is compared as a
    // whole.
    EXPECT_FALSE(home.item("/home/jo/My Apps/50% \"beta\"/$HOME`x`\\murmalin")->matches());
}

TEST(XdgAutostart, EntryWrittenByHandIsReadByTheDesktopEntryRules)
{
    Home home;
    struct Case {
        std::string exec_line;
        bool matches;
    };
    // Blanks around the equals sign, quotes and a missing --autostart are all accepted. A longer
    // file name, an unclosed quote and a key with a language suffix are not.
    Case const cases[] = {
        { "Exec = /opt/murmaline/bin/murmaline", true },
        { "Exec=\"/opt/murmaline/bin/murmaline\" --autostart", true },
        { "Exec=/opt/murmaline/bin/murmaline-old --autostart", false },
        { "Exec=\"/opt/murmaline/bin/murmaline", false },
        { "Exec[de]=/opt/murmaline/bin/murmaline", false },
    };
    for (auto const& test : cases) {
        support::write_text_file(home.entry(), "[Desktop Entry]\nType=Application\n" + test.exec_line + "\n");
        EXPECT_EQ(home.item()->matches(), test.matches) << test.exec_line;
    }
    support::write_text_file(home.entry(), "[Desktop Action x]\nExec=/opt/murmaline/bin/murmaline\n");
    EXPECT_FALSE(home.item()->matches()) << "only the main group counts";
    // The byte 0xFF cannot occur in UTF-8, so the entry is rejected even though the rest of the
    // line begins with the right path.
    support::write_text_file(home.entry(), "[Desktop Entry]\nExec=/opt/murmaline/bin/murmaline\xff\n");
    EXPECT_FALSE(home.item()->matches()) << "not text";
}

TEST(XdgAutostart, ConfigurationFolderOfTheDesktopIsUsed)
{
    Home home;
    // Set before the item is created. The variable takes the place of HOME's .config folder, so
    // nothing may appear under the usual path.
    home.env.set("XDG_CONFIG_HOME", (home.dir / "xdg").string());
    auto item = home.item();
    ASSERT_TRUE(item->register_item());
    EXPECT_TRUE(fs::exists(home.dir / "xdg" / "autostart" / "com.murmaline.desktop.autostart.desktop"));
    EXPECT_FALSE(fs::exists(home.entry()));
}

TEST(XdgAutostart, RefusalsAndFailures)
{
    {
        Home home;
        auto item = home.item(executable, platform::Identity::Development);
        auto registered = item->register_item();
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), "launch at login is disabled in development mode");
        EXPECT_FALSE(fs::exists(home.entry()));
        ASSERT_TRUE(home.item()->register_item());
        EXPECT_FALSE(item->matches()) << "development builds never match";
    }
    {
        common::MapEnv no_home;
        auto item = platform::create_login_item({ no_home, executable });
        EXPECT_EQ(item->register_item().error(), "HOME is not set");
        EXPECT_EQ(item->unregister_item().error(), "HOME is not set");
        EXPECT_EQ(item->entry_path().error(), "HOME is not set");
        EXPECT_FALSE(item->matches());
    }
    {
        Home home;
        support::write_text_file(home.dir / "home" / ".config" / "autostart", "a file where the folder belongs");
        auto registered = home.item()->register_item();
        ASSERT_FALSE(registered);
        EXPECT_TRUE(registered.error().starts_with("autostart registration failed (")) << registered.error();
        EXPECT_TRUE(registered.error().ends_with(")"));
    }
    {
        // Places that are gone by the next login: removable media and the
        // temporary mount of a self-mounting package.
        struct Case {
            std::string path;
            std::map<std::string, std::string> env;
            bool refused;
        };
        Case const cases[] = {
            { "/media/jo/USB/murmaline", {}, true },
            { "/run/media/jo/USB/murmaline", {}, true },
            { "/tmp/.mount_MurmaXy12/usr/bin/murmaline", {}, true },
            { "/opt/apps/mount/usr/bin/murmaline", { { "APPIMAGE", "/home/jo/Murmaline.AppImage" }, { "APPDIR", "/opt/apps/mount" } }, true },
            { "/opt/apps/mount/usr/bin/murmaline", { { "APPDIR", "/opt/apps/mount" } }, false },
            { "/opt/apps/mounted-elsewhere/murmaline", { { "APPIMAGE", "/x.AppImage" }, { "APPDIR", "/opt/apps/mount" } }, false },
            { "/home/jo/media/murmaline", {}, false },
            { "/mediate/murmaline", {}, false },
        };
        for (auto const& c : cases) {
            Home home;
            for (auto const& [name, value] : c.env)
                home.env.set(name, value);
            auto registered = home.item(c.path)->register_item();
            EXPECT_EQ(!registered, c.refused) << c.path;
            if (c.refused) {
                EXPECT_EQ(registered.error(), "move Murmaline to the Applications folder before enabling launch at login");
                EXPECT_FALSE(fs::exists(home.entry()));
            }
        }
    }
    {
        Home home;
        fs::create_directories(home.entry() / "child");
        auto removed = home.item()->unregister_item();
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), "autostart removal failed (Is a directory (os error 21))");
    }
}
