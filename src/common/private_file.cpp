/*
 * Implements file access on raw POSIX descriptors: creating folders, replacing a file whole,
 * reading, and opening for append. UniqueFd closes descriptors on early returns, and errors are
 * turned into text from errno right after the failing call or from a saved copy.
 */
#include "common/private_file.h"

#include "common/command_runner.h"
#include "common/ids.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace murmaline::common {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd()
{
    reset();
}

// Closes the descriptor held so far, then takes over `fd`; -1 means none. Passing the descriptor
// already held would close it and keep its stale number.
void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::expected<void, std::string> create_private_dirs(fs::path const& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    if (fs::is_directory(path, error))
        return {};
    fs::path parent = path.parent_path();
    // Parents are made first: for /a/b/c with only /a present, b is created, then c. A relative
    // name such as "data" has an empty parent and ends the recursion.
    if (!parent.empty() && parent != path) {
        if (auto created = create_private_dirs(parent); !created)
            return created;
    }
    // EEXIST is accepted because another process may create the folder after the check above; the
    // check below then tells a folder from a file of that name.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(os_error_text(errno));
    if (!fs::is_directory(path, error))
        return std::unexpected(os_error_text(ENOTDIR));
    return {};
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write only shortens the view: if 4 of 10 bytes were taken, the next round offers
        // the other 6.
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

std::expected<void, std::string> write_file_atomic(fs::path const& path, std::string_view content, FileMode mode)
{
    fs::path temporary = path;
    // The temporary file sits beside the target because rename cannot cross file systems; the
    // random suffix keeps concurrent writers apart.
    temporary += ".tmp-" + uuid_v4().substr(0, 8);
    // O_EXCL refuses a name that already exists. The umask can cut the mode given to open, so
    // fchmod then sets it exactly.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
    if (!fd.valid())
        return std::unexpected(os_error_text(errno));
    ::fchmod(fd.get(), static_cast<mode_t>(mode));
    // Data is synced before the rename, so the final name is not given to content that has yet to
    // reach the disk.
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
        // close and unlink may overwrite errno, so the cause is kept first.
        int saved = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(saved));
    }
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(saved));
    }
    return {};
}

std::expected<std::string, std::string> read_file(fs::path const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(os_error_text(errno));
    std::string content;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<size_t>(count));
    }
    return content;
}

std::expected<int, std::string> open_private_append(fs::path const& path, NoFollow no_follow)
{
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
    if (no_follow == NoFollow::Yes)
        flags |= O_NOFOLLOW;
    // The mode applies only when the file is created; an existing one keeps its own. The caller
    // owns the returned descriptor and must close it.
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    return fd;
}

}
