#include "updates/install_location.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

namespace murmaline::updater {

namespace {

std::string package_manager_text(std::filesystem::path const& executable, std::string_view why)
{
    return fmt::format("{} {}. This copy of Murmaline belongs to the system's package manager: "
                       "update it there (for example with \"sudo apt install --only-upgrade murmaline\").",
        executable.string(), why);
}

}

std::expected<void, std::string> check_replaceable_executable(std::filesystem::path const& executable)
{
    struct stat status {};
    // A program file that is not there (or not a file) fails later, where
    // the new file is staged, with that step's own error.
    if (::lstat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // A file without any write bit is read-only on purpose, also for root,
    // for whom access() would say yes.
    if ((status.st_mode & 0222) == 0 || ::access(executable.c_str(), W_OK) != 0)
        return std::unexpected(package_manager_text(executable, "is not writable by this user"));
    // The new file is written beside the old one and renamed over it.
    auto folder = executable.parent_path();
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::unexpected(package_manager_text(executable, "lies in a folder this user cannot write"));
    return {};
}

}
