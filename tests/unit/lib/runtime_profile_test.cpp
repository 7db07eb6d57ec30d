/*
 * Checks how the command line and the environment together decide between the normal and the
 * development identity, and how boolean variables are read. Each row gives arguments and variables
 * and compares the whole resulting configuration, so a change to one field cannot slip through
 * unnoticed.
 */
#include "lib/runtime_profile.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::lib;

TEST(RuntimeProfile, DecisionTable)
{
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        RuntimeProfileConfig expected;
    };
    auto const dev_env = DevIdentityReason::EnvVar;
    auto const dev_root = DevIdentityReason::ProfileRoot;
    // MURMALINE_DEV decides first: an off value drops the profile root, while an unrecognised word
    // such as "maybe" counts as unset and leaves the choice to the root. A root that is blank or
    // lacks its value is ignored; the last one given wins and is kept untrimmed, as " /b" shows.
    // Shortcuts are on in the normal identity whatever their variable says, and in the development
    // one need the flag or the variable.
    std::vector<Case> cases = {
        { "nothing", { "m" }, {}, { std::nullopt, false, true, std::nullopt } },
        { "dev on without root", { "m" }, { { "MURMALINE_DEV", "1" } }, { std::nullopt, true, false, dev_env } },
        { "dev off keeps the root out", { "m", "--murmaline-profile-root", "/x" }, { { "MURMALINE_DEV", "off" } }, { std::nullopt, false, true, std::nullopt } },
        { "root alone", { "m", "--murmaline-profile-root=/p" }, {}, { std::string("/p"), true, false, dev_root } },
        { "unrecognised word with root", { "m", "--murmaline-profile-root=/p" }, { { "MURMALINE_DEV", "maybe" } }, { std::string("/p"), true, false, dev_root } },
        { "blank joined root ignored", { "m", "--murmaline-profile-root=   " }, {}, { std::nullopt, false, true, std::nullopt } },
        { "root as last argument ignored", { "m", "--murmaline-profile-root" }, {}, { std::nullopt, false, true, std::nullopt } },
        { "later root wins", { "m", "--murmaline-profile-root=/a", "--murmaline-profile-root", " /b" }, {}, { std::string(" /b"), true, false, dev_root } },
        { "shortcuts flag", { "m", "--murmaline-dev-shortcuts" }, { { "MURMALINE_DEV", "yes" } }, { std::nullopt, true, true, dev_env } },
        { "shortcuts variable", { "m" }, { { "MURMALINE_DEV", "TRUE" }, { "MURMALINE_DEV_SHORTCUTS", " On " } }, { std::nullopt, true, true, dev_env } },
        { "shortcuts variable off", { "m" }, { { "MURMALINE_DEV", "true" }, { "MURMALINE_DEV_SHORTCUTS", "off" } }, { std::nullopt, true, false, dev_env } },
        { "shortcuts ignored in normal identity", { "m" }, { { "MURMALINE_DEV_SHORTCUTS", "0" } }, { std::nullopt, false, true, std::nullopt } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        common::MapEnv env(test.env);
        EXPECT_EQ(decide_runtime_profile(test.args, env), test.expected);
    }
}

TEST(RuntimeProfile, ParseEnvBool)
{
    for (auto text : { "1", "true", " YES ", "On" })
        EXPECT_EQ(common::parse_env_bool(text), true) << text;
    for (auto text : { "0", "false", "No", "OFF " })
        EXPECT_EQ(common::parse_env_bool(text), false) << text;
    // Unknown text gives no value instead of false, so callers can tell "off" from "not
    // understood".
    for (auto text : { "", "enabled", "2" })
        EXPECT_EQ(common::parse_env_bool(text), std::nullopt) << text;
}
