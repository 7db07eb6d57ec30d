/*
 * Stages a new executable in a temporary file and swaps it in by rename. The calls go in the order
 * create, write as often as needed, finish, install; the open descriptor marks the writing phase,
 * and install refuses while it is still open. The object owns both the descriptor and the
 * temporary file until install hands the file over to the target name.
 */
#include "updates/staged_executable.h"

#include "common/private_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace murmaline::updater {

namespace {

// Reads errno, so it must be called before another system call can overwrite it.
std::string system_error(std::string_view what, std::filesystem::path const& path)
{
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// A rename is durable only once the directory entry itself is on disk.
void sync_directory(std::filesystem::path const& directory)
{
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

}

std::expected<StagedExecutable, std::string> StagedExecutable::create(std::filesystem::path const& target)
{
    // A bare file name has no parent path; "." then stands for the current directory.
    std::filesystem::path directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // For "/opt/app/tool" the pattern is "/opt/app/.tool.update-XXXXXX". mkostemp replaces the X's
    // in place, hence the writable, null-terminated copy below.
    std::string pattern = (directory / ("." + target.filename().string() + ".update-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(system_error("cannot create a temporary file in", directory));
    return StagedExecutable(target, std::filesystem::path(name.data()), fd);
}

StagedExecutable::StagedExecutable(std::filesystem::path target, std::filesystem::path path, int fd)
    : m_target(std::move(target))
    , m_path(std::move(path))
    , m_fd(fd)
{
}

// The source ends up with no descriptor and marked as installed, so its destructor neither closes
// the file nor deletes it under the new owner.
StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : m_target(std::move(other.m_target))
    , m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_installed(std::exchange(other.m_installed, true))
{
}

StagedExecutable::~StagedExecutable()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_installed && !m_path.empty())
        ::unlink(m_path.c_str());
}

std::expected<void, std::string> StagedExecutable::write(std::string_view bytes)
{
    if (m_fd < 0 || !common::write_all(m_fd, bytes))
        return std::unexpected(system_error("cannot write", m_path));
    return {};
}

std::expected<void, std::string> StagedExecutable::finish()
{
    if (m_fd < 0)
        return std::unexpected(fmt::format("{} is already closed", m_path.string()));
    bool synced = ::fsync(m_fd) == 0;
    int saved_errno = errno;
    // The descriptor is given up before the result of close is known, so the destructor can't
    // close the same number a second time. A failed fsync is the earlier cause, so its errno is
    // restored over whatever close left.
    bool closed = ::close(std::exchange(m_fd, -1)) == 0;
    if (!synced)
        errno = saved_errno;
    if (!synced || !closed)
        return std::unexpected(system_error("cannot flush", m_path));
    return {};
}

std::expected<void, std::string> StagedExecutable::install()
{
    if (m_fd >= 0)
        return std::unexpected(fmt::format("{} is not finished", m_path.string()));
    // The mode is set before the rename, so the target name never points to a file that can't be
    // executed.
    if (::chmod(m_path.c_str(), 0755) != 0)
        return std::unexpected(system_error("cannot make executable", m_path));
    if (::rename(m_path.c_str(), m_target.c_str()) != 0)
        return std::unexpected(system_error("cannot replace", m_target));
    // From here the temporary name is gone and the destructor has nothing to remove. The directory
    // sync is best effort: the new file is already in place, so its failure isn't reported.
    m_installed = true;
    sync_directory(m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path());
    return {};
}

}
