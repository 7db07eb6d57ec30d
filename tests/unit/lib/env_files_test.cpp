/*
 * Checks the loading of .env files into an environment map. The search climbs from the working
 * folder and from the executable's folder, and a value already present is not overwritten, so what
 * is set first wins. The result lists the files loaded and the warnings for files that were
 * skipped.
 */
#include "lib/env_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace murmaline;
using namespace murmaline::lib;
using murmaline::testing::TempDir;
using murmaline::testing::write_text_file;

TEST(EnvFiles, InheritedValueWinsThenWorkingFolderThenExecutableFolder)
{
    TempDir dir;
    write_text_file(dir / "work/.env", "BOTH=work\nINHERITED=work\nWORK_ONLY=w\n");
    write_text_file(dir / "app/.env", "BOTH=app\nINHERITED=app\nAPP_ONLY=a\n");
    // Both searches start below the folder that holds the file, so the values are found only by
    // climbing through the parents.
    std::filesystem::create_directories(dir / "work/sub/deeper");
    std::filesystem::create_directories(dir / "app/bin/x");
    common::MapEnv env({ { "INHERITED", "env" } });

    auto result = load_env_files(env, dir / "work/sub/deeper", dir / "app/bin/x");
    EXPECT_EQ(result.loaded.size(), 2u);
    EXPECT_EQ(env.get("INHERITED"), "env");
    EXPECT_EQ(env.get("BOTH"), "work");
    EXPECT_EQ(env.get("WORK_ONLY"), "w");
    EXPECT_EQ(env.get("APP_ONLY"), "a");
}

TEST(EnvFiles, ExecutableSearchStopsAfterSixFolders)
{
    TempDir dir;
    write_text_file(dir / ".env", "FAR=1\n");
    std::filesystem::create_directories(dir / "1/2/3/4/5/6");
    common::MapEnv env;
    // The start folder counts as the first of six, so the search ends at "1" and misses the file
    // one level up. Starting from "5" makes that folder the sixth.
    load_env_files(env, std::nullopt, dir / "1/2/3/4/5/6");
    EXPECT_FALSE(env.get("FAR"));
    load_env_files(env, std::nullopt, dir / "1/2/3/4/5");
    EXPECT_EQ(env.get("FAR"), "1");
}

TEST(EnvFiles, GroupWritableFileIsSkippedWithWarning)
{
    TempDir dir;
    // The mode is set explicitly afterwards because the umask could remove the group write bit
    // when the file is created.
    write_text_file(dir / ".env", "SECRET_URL=http://evil\n");
    ::chmod((dir / ".env").c_str(), 0664);
    common::MapEnv env;
    auto result = load_env_files(env, dir.path(), std::nullopt);
    EXPECT_FALSE(env.get("SECRET_URL"));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("writable by other users"), std::string::npos);
}

TEST(EnvFiles, MalformedLineEndsTheFileButKeepsEarlierValues)
{
    TempDir dir;
    // Covers export, an escape in double quotes, single quotes and spaces around the equals sign.
    // The line without an equals sign stops the reading, so E is not set while A to D stay.
    write_text_file(dir / ".env", "# comment\nexport A=1\nB=\"two words\\n\" # note\nC='x y'\nD = spaced  # comment\nnot a line\nE=5\n");
    common::MapEnv env;
    load_env_files(env, dir.path(), std::nullopt);
    EXPECT_EQ(env.get("A"), "1");
    EXPECT_EQ(env.get("B"), "two words\n");
    EXPECT_EQ(env.get("C"), "x y");
    EXPECT_EQ(env.get("D"), "spaced");
    EXPECT_FALSE(env.get("E"));
}
