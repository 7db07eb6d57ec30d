#include "shell/socket_folder.h"

#include "common/command_runner.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace murmaline::shell {

namespace fs = std::filesystem;

std::expected<void, std::string> prepare_socket_folder(fs::path const& folder)
{
    if (auto created = common::create_private_dirs(folder); !created)
        return std::unexpected("cannot create " + folder.string() + ": " + created.error());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected("cannot inspect " + folder.string() + ": " + common::os_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::unexpected(folder.string() + " is not a folder owned by this user");
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected("cannot make " + folder.string() + " private: " + common::os_error_text(errno));
    return {};
}

std::expected<fs::path, std::string> make_private_socket_folder(std::string const& identifier)
{
    std::string pattern = "/tmp/" + identifier + "-" + std::to_string(::getuid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected("cannot create a private folder in /tmp: " + common::os_error_text(errno));
    return fs::path(pattern);
}

bool fill_socket_address(fs::path const& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string const& text = path.native();
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

common::UniqueFd connect_to_socket(fs::path const& path)
{
    sockaddr_un address {};
    if (!fill_socket_address(path, address))
        return {};
    common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return {};
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

std::optional<uid_t> peer_uid(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return std::nullopt;
    return peer.uid;
}

}
