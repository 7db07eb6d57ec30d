/*
 * Checks where the history database and the recordings folder end up, and when the environment
 * turns history off. Both path functions read one context made of an environment map, a clock and
 * an optional storage path, so a table row fixes the whole input and no real variable or folder is
 * involved.
 */
#include "history/history_paths.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;

namespace {

struct PathCase {
    char const* name;
    std::map<std::string, std::string> env;
    // Empty when no storage path is known, which lets the lookup go on to the data folders.
    std::optional<std::string> storage_db_path;
    std::string database;
    std::string recordings;
};

}

TEST(HistoryPaths, ResolutionTable)
{
    // The database comes from its variable, then the storage path, XDG_DATA_HOME, HOME and finally
    // /tmp. Recordings sit beside the database unless their own variable is set, so " /x/h.db"
    // gives " /x/audio_records", leading space included. A bare "history.db" has no parent folder,
    // and the recordings then go to /tmp.
    std::vector<PathCase> cases = {
        { "variable wins, used untrimmed", { { "MURMALINE_HISTORY_DB_PATH", " /x/h.db" }, { "HOME", "/home/u" } }, "/s/history.db", " /x/h.db", " /x/audio_records" },
        { "blank variable is ignored", { { "MURMALINE_HISTORY_DB_PATH", "  " } }, "/s/history.db", "/s/history.db", "/s/audio_records" },
        { "storage paths", { { "HOME", "/home/u" } }, "/s/history.db", "/s/history.db", "/s/audio_records" },
        { "XDG data home", { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "/d" } }, std::nullopt, "/d/com.murmaline.desktop/history.db",
            "/d/com.murmaline.desktop/audio_records" },
        { "home", { { "HOME", "/home/u" } }, std::nullopt, "/home/u/.local/share/com.murmaline.desktop/history.db",
            "/home/u/.local/share/com.murmaline.desktop/audio_records" },
        { "nothing", {}, std::nullopt, "/tmp/murmaline-history.db", "/tmp/audio_records" },
        { "recordings variable", { { "MURMALINE_RECORDINGS_DIR", "/rec" } }, "/s/history.db", "/s/history.db", "/rec" },
        { "database without a folder", { { "MURMALINE_HISTORY_DB_PATH", "history.db" } }, std::nullopt, "history.db", "/tmp/audio_records" },
    };
    murmaline::testing::ManualClock clock;
    for (auto const& test : cases) {
        common::MapEnv env(test.env);
        HistoryContext context { env, clock, test.storage_db_path };
        EXPECT_EQ(history_db_path(context), test.database) << test.name;
        EXPECT_EQ(recordings_dir(context), test.recordings) << test.name;
    }
}

TEST(HistoryPaths, KillSwitch)
{
    murmaline::testing::ManualClock clock;
    // Values are trimmed and compared without regard to case, but "on" does not count as true
    // here.
    for (auto [value, on] : std::vector<std::pair<char const*, bool>> { { "1", true }, { " TRUE ", true }, { "yes", true }, { "on", false }, { "0", false }, { "", false } }) {
        common::MapEnv env({ { "MURMALINE_HISTORY_DISABLE", value } });
        EXPECT_EQ(history_disabled_by_env({ env, clock, std::nullopt }), on) << value;
    }
    common::MapEnv unset;
    EXPECT_FALSE(history_disabled_by_env({ unset, clock, std::nullopt }));
}
