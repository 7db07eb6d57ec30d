#include "lib/profile_lock.h"

#include "common/command_runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace murmaline::lib {

namespace fs = std::filesystem;

fs::path ProfileLock::path_for_store(fs::path const& store_path)
{
    fs::path lock = store_path;
    lock += ".lock";
    return lock;
}

std::expected<bool, std::string> ProfileLock::try_acquire()
{
    if (held())
        return true;
    if (auto created = common::create_private_dirs(m_path.parent_path()); !created)
        return std::unexpected("cannot create " + m_path.parent_path().string() + ": " + created.error());
    // Close-on-exec: a program this one starts must not keep the profile
    // locked after this one ends.
    common::UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return std::unexpected("cannot open " + m_path.string() + ": " + common::os_error_text(errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        return std::unexpected("cannot lock " + m_path.string() + ": " + common::os_error_text(errno));
    }
    m_fd = std::move(fd);
    return true;
}

}
