/*
 * Checks wants_headless with a table of arguments and environments: either display variable is
 * enough for the desktop shell, and --headless overrides both.
 */
#include "lib/shell_choice.h"

#include <gtest/gtest.h>

namespace murmaline::lib {
namespace {

TEST(ShellChoice, TheDesktopShellRunsOnAnXDisplayOrAWaylandCompositor)
{
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool headless;
    };
    // A display variable that is empty or holds only blanks counts as unset, so the fourth row
    // expects headless.
    Case const cases[] = {
        { { "murmaline" }, {}, true },
        { { "murmaline" }, { { "DISPLAY", ":0" } }, false },
        { { "murmaline" }, { { "WAYLAND_DISPLAY", "wayland-0" } }, false },
        { { "murmaline" }, { { "DISPLAY", " " }, { "WAYLAND_DISPLAY", "" } }, true },
        { { "murmaline", "--headless" }, { { "DISPLAY", ":0" }, { "WAYLAND_DISPLAY", "wayland-0" } }, true },
    };
    for (auto const& test : cases) {
        common::MapEnv env(test.env);
        EXPECT_EQ(wants_headless(test.args, env), test.headless) << ::testing::PrintToString(test.env) << " " << ::testing::PrintToString(test.args);
    }
}

}
}
