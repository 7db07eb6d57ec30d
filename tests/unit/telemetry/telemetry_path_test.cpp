/*
 * Checks the two decisions behind telemetry: whether it is switched on, and which file it is
 * written to. Both functions take their environment as an argument, and each test walks a table of
 * cases with a fresh MapEnv per row.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

using namespace murmaline;

TEST(TelemetrySwitch, OnOnlyForOneTrueOrYes)
{
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    // Surrounding whitespace and letter case do not matter, but the list of accepted words is
    // closed, so "on" and "enabled" leave telemetry off.
    Case const cases[] = {
        { std::nullopt, false }, { "0", false }, { "no", false }, { "on", false }, { "enabled", false }, { "", false },
        { "1", true }, { " TRUE ", true }, { "Yes", true }, { "\ttrue\n", true },
    };
    for (auto const& test : cases) {
        common::MapEnv env;
        if (test.value)
            env.set("MURMALINE_TELEMETRY", *test.value);
        EXPECT_EQ(telemetry::telemetry_enabled(env), test.on) << test.value.value_or("(unset)");
    }
}

TEST(TelemetryPath, FirstRuleThatAppliesWins)
{
    lib::RuntimeStoragePaths with_logs;
    with_logs.log_dir = "/data/logs";
    lib::RuntimeStoragePaths without_logs;

    struct Case {
        std::map<std::string, std::string> env;
        std::optional<lib::RuntimeStoragePaths> paths;
        std::string path;
    };
    // The order is the override, the log directory, XDG_STATE_HOME, HOME, then /tmp. Blank values
    // count as unset, yet an override with any text is used as written, leading space included.
    Case const cases[] = {
        { { { "MURMALINE_TELEMETRY_PATH", " /x/t.jsonl" }, { "HOME", "/home/jo" } }, with_logs, " /x/t.jsonl" },
        { { { "MURMALINE_TELEMETRY_PATH", "  " }, { "HOME", "/home/jo" } }, with_logs, "/data/logs/murmaline-telemetry.jsonl" },
        { { { "HOME", "/home/jo" } }, without_logs, "/home/jo/.local/state/com.murmaline.desktop/murmaline-telemetry.jsonl" },
        { { { "HOME", "/home/jo" }, { "XDG_STATE_HOME", "/state" } }, std::nullopt, "/state/com.murmaline.desktop/murmaline-telemetry.jsonl" },
        { { { "HOME", " " } }, std::nullopt, "/tmp/murmaline-telemetry.jsonl" },
        { {}, std::nullopt, "/tmp/murmaline-telemetry.jsonl" },
    };
    for (auto const& test : cases) {
        common::MapEnv env(test.env);
        EXPECT_EQ(telemetry::telemetry_file_path(env, test.paths), test.path);
    }
}
