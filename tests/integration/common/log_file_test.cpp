#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace murmaline::logging {
namespace {

using testing::file_mode;
using testing::TempDir;

class LogFileTest : public ::testing::Test {
protected:
    void TearDown() override { initialize(Level::Info, std::nullopt); }

    TempDir m_dir;
};

TEST_F(LogFileTest, TheFileAndItsRotatedCopyAreTheUsersAlone)
{
    // A loose umask must not leak into the modes.
    mode_t previous = ::umask(0002);
    initialize(Level::Info, m_dir.path());
    ::umask(previous);
    info(Target::App, "first line");
    EXPECT_EQ(file_mode(m_dir / log_file_name), 0600u);

    std::string const line(1000, 'x');
    for (int i = 0; i < 100; ++i)
        info(Target::App, "{}", line);
    ASSERT_TRUE(std::filesystem::exists(m_dir / "murmaline.1.log")) << "100 kB of lines rotate the 40000-byte file";
    EXPECT_EQ(file_mode(m_dir / log_file_name), 0600u);
    EXPECT_EQ(file_mode(m_dir / "murmaline.1.log"), 0600u);
}

TEST_F(LogFileTest, FilesLeftReadableByOthersAreNarrowedWhenOpened)
{
    testing::write_text_file(m_dir / log_file_name, "old\n");
    testing::write_text_file(m_dir / "murmaline.1.log", "older\n");
    ::chmod((m_dir / log_file_name).c_str(), 0644);
    ::chmod((m_dir / "murmaline.1.log").c_str(), 0664);

    initialize(Level::Info, m_dir.path());
    info(Target::App, "appended");

    EXPECT_EQ(file_mode(m_dir / log_file_name), 0600u);
    EXPECT_EQ(file_mode(m_dir / "murmaline.1.log"), 0600u);
    EXPECT_EQ(testing::read_text_file(m_dir / log_file_name).substr(0, 4), "old\n") << "the log is appended to, not replaced";
}

}
}
