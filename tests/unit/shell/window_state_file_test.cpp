/*
 * Checks that window positions and sizes survive a round trip through one JSON file with an entry
 * per window label. Reading gives no value for anything missing or malformed, and saving works
 * even over a broken file.
 */
#include "shell/window_state_file.h"

#include "common/private_file.h"
#include "support/deep_json.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::shell;

TEST(WindowStateFile, KeepsOneEntryPerWindowInAPrivateFile)
{
    murmaline::testing::TempDir dir;
    auto const file = dir.path() / "config" / ".window-state.json";
    // Neither the file nor its folder exists yet; the first write has to create both.
    EXPECT_EQ(read_window_state(file, "main"), std::nullopt);

    SavedWindowState const main_state { -1200, 40, 1000, 700, true, false };
    ASSERT_TRUE(write_window_state(file, "main", main_state));
    ASSERT_TRUE(write_window_state(file, "other", { 1, 2, 3, 4, false, true }));
    // Saving "other" must leave the entry of "main" in place, including its negative x.
    EXPECT_EQ(read_window_state(file, "main"), main_state);
    EXPECT_EQ(read_window_state(file, "other"), (SavedWindowState { 1, 2, 3, 4, false, true }));

    EXPECT_EQ(murmaline::testing::file_mode(file), 0600u);
    EXPECT_EQ(murmaline::testing::file_mode(file.parent_path()), 0700u);
}

TEST(WindowStateFile, MalformedEntriesAreIgnored)
{
    murmaline::testing::TempDir dir;
    auto const file = dir.path() / ".window-state.json";
    using murmaline::testing::nested_json;
    // Besides wrong shapes, the rows cover a width of zero, a fraction, a missing height, and an x
    // of 5000000000, which does not fit in 32 bits and must be refused, not cut down. The last
    // text is nested too deeply to parse.
    std::string const texts[] = { "not json", "[]", R"({"main":[]})", R"({"main":{"x":1,"y":2,"width":0,"height":5}})",
        R"({"main":{"x":1.5,"y":2,"width":10,"height":5}})", R"({"main":{"x":1,"y":2,"width":10}})",
        R"({"main":{"x":5000000000,"y":2,"width":10,"height":5}})",
        R"({"main":)" + nested_json(500'000, murmaline::testing::Nesting::Objects) + "}" };
    for (auto const& text : texts) {
        ASSERT_TRUE(common::write_file_atomic(file, text));
        EXPECT_EQ(read_window_state(file, "main"), std::nullopt) << text.substr(0, 80);
    }
    // A broken file is replaced by the next save.
    ASSERT_TRUE(write_window_state(file, "main", { 0, 0, 10, 10, false, false }));
    EXPECT_TRUE(read_window_state(file, "main"));
}
