/*
 * Provides a self-deleting temporary folder and small file helpers for tests. The helpers work on
 * any path and share no state with the folder class; waiting for a text is built on polling and
 * rereading the whole file.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace murmaline::testing {

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards holds
    // the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "murmaline-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    // A test may have taken away the folder's write permission, without which its entries could
    // not be deleted. The error codes keep the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

void write_text_file(std::filesystem::path const& path, std::string const& content)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_text_file(std::filesystem::path const& path)
{
    // A missing file reads as an empty string, which is why wait_for_file_text tests for existence
    // separately: expecting "" would otherwise succeed before the file was created.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool wait_for_file_text(std::filesystem::path const& path, std::string const& expected, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path) && read_text_file(path) == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

unsigned file_mode(std::filesystem::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // The mask drops the file type and keeps setuid, setgid and sticky: 0100644 gives 0644. A
    // failed stat gives 0, the same as a file without permissions.
    return info.st_mode & 07777;
}

}
