#include "common/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace murmaline::common {

std::filesystem::path OpenedRegularFile::descriptor_path() const
{
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd.get());
}

std::expected<OpenedRegularFile, std::string> open_regular_file(std::filesystem::path const& path)
{
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer;
    // reads of a regular file ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return std::unexpected(std::string(std::strerror(errno)));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(std::string("not a regular file"));
    return OpenedRegularFile { std::move(fd), static_cast<uint64_t>(status.st_size) };
}

}
