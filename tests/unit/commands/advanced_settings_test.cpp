/*
 * Runs the advanced settings flag through a table of argument lists.
 */
#include "commands/platform_commands.h"

#include <gtest/gtest.h>

using murmaline::commands::advanced_settings_enabled;

TEST(AdvancedSettingsFlag, LastDecidingArgumentWins)
{
    struct Case {
        std::vector<std::string> args;
        bool expected;
    };
    // Both spellings set the same flag, and the later one wins. A value such as "maybe" decides
    // nothing, so a bare flag before it still holds; without one the result stays false.
    std::vector<Case> cases = {
        { { "m" }, false },
        { { "m", "--advanced-settings=yes", "--show-advanced-settings=off" }, false },
        { { "m", "--SHOW-ADVANCED-SETTINGS" }, true },
        { { "m", "--advanced-settings=maybe" }, false },
        { { "m", "--advanced-settings", "--advanced-settings=maybe" }, true },
        { { "m", " --advanced-settings=1 " }, true },
        { { "m", "--advanced-settingsx" }, false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(advanced_settings_enabled(test.args), test.expected) << test.args.back();
}
