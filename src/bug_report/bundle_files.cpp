/*
 * Does the POSIX file work of a bundle: it makes private folders, writes text and JSON, copies
 * files or their tails, and lists and measures files. Two open helpers hold the rules on flags and
 * file types, and the copy and write functions build on them. A copy opens and checks its source
 * before it creates the destination, so a refused source leaves no empty file behind. Errors are
 * built from errno, which must be read before another system call replaces it.
 */
#include "bug_report/bundle_files.h"

#include "bug_report/bug_report_manifest.h"
#include "common/command_runner.h"
#include "common/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace murmaline::bug_report {

namespace fs = std::filesystem;

namespace {

std::string last_error()
{
    return common::os_error_text(errno);
}

// O_TRUNC empties a file that is already at the path instead of failing. O_NOFOLLOW makes the open
// fail when the last path component is a symbolic link.
std::expected<common::UniqueFd, std::string> open_new_private_file(fs::path const& path)
{
    common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return std::unexpected(last_error());
    // A file that existed before keeps its mode otherwise.
    if (::fchmod(fd.get(), 0600) != 0)
        return std::unexpected(last_error());
    return fd;
}

enum class Links { Follow, Refuse };

// Opens a regular file for reading; anything else but a regular file is
// refused, and so is a link unless it may be followed.
std::expected<common::UniqueFd, std::string> open_regular_file(fs::path const& path, struct stat& info, Links links = Links::Follow)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
    // then turns it away. O_NOFOLLOW concerns the last path component, so links among the parent
    // folders are still followed.
    int const flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    common::UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid())
        return std::unexpected(last_error());
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(last_error());
    if (!S_ISREG(info.st_mode))
        return std::unexpected(common::os_error_text(EINVAL));
    return fd;
}

FileResult copy_from(int source, int destination)
{
    std::array<char, 64 * 1024> buffer {};
    while (true) {
        ssize_t count = ::read(source, buffer.data(), buffer.size());
        if (count < 0) {
            // A signal that interrupts the read is no failure, so the read is tried again; a count
            // of 0 means the end of the file.
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (count == 0)
            return {};
        if (!common::write_all(destination, std::string_view(buffer.data(), static_cast<size_t>(count))))
            return std::unexpected(last_error());
    }
}

FileResult copy_range(fs::path const& source, fs::path const& destination, std::optional<uint64_t> tail_bytes)
{
    struct stat info {};
    auto input = open_regular_file(source, info);
    if (!input)
        return std::unexpected(input.error());
    auto size = static_cast<uint64_t>(info.st_size);
    // A file of 3,000,000 bytes with a limit of 1,048,576 is read from offset 1,951,424, so the
    // first copied line may be cut. A file within the limit is read from 0, and the size
    // comparison keeps the unsigned subtraction from wrapping.
    if (tail_bytes && size > *tail_bytes && ::lseek(input->get(), static_cast<off_t>(size - *tail_bytes), SEEK_SET) < 0)
        return std::unexpected(last_error());
    auto output = open_new_private_file(destination);
    if (!output)
        return std::unexpected(output.error());
    return copy_from(input->get(), output->get());
}

}

std::expected<fs::path, std::string> private_bug_report_root(common::Env const& env)
{
    fs::path temporary = "/tmp";
    if (auto configured = env.trimmed_non_empty("TMPDIR"); configured && configured->starts_with('/'))
        temporary = *configured;
    fs::path root = temporary / ("murmaline-bug-reports-" + std::to_string(::getuid()));
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(last_error());
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link under this name fails the folder test
    // even if it points to a folder of this user.
    if (::lstat(root.c_str(), &info) != 0)
        return std::unexpected(last_error());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::unexpected(root.string() + " is not a folder owned by this user");
    // A mode of 0755 leaves 0055 after the mask, so the rights of group and others are removed;
    // 0700 leaves 0 and needs no call.
    if ((info.st_mode & 0077) != 0 && ::chmod(root.c_str(), 0700) != 0)
        return std::unexpected(last_error());
    return root;
}

FileResult create_bundle_dir(fs::path const& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return std::unexpected(last_error());
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(last_error());
    // A file or a link under this name is an error. A folder that already exists keeps its mode,
    // unlike the root folder above.
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(common::os_error_text(ENOTDIR));
    return {};
}

FileResult write_text_file(fs::path const& path, std::string_view text)
{
    auto output = open_new_private_file(path);
    if (!output)
        return std::unexpected(output.error());
    if (!common::write_all(output->get(), text))
        return std::unexpected(last_error());
    return {};
}

FileResult write_json_file(fs::path const& path, Json const& value)
{
    return write_text_file(path, pretty_json(value));
}

FileResult copy_log_tail(fs::path const& source, fs::path const& destination, uint64_t max_bytes)
{
    return copy_range(source, destination, max_bytes);
}

FileResult copy_whole_file(fs::path const& source, fs::path const& destination)
{
    return copy_range(source, destination, std::nullopt);
}

// This measures whatever the path names at the moment, so it can serve as a check ahead of a copy;
// copy_unlinked_file measures the opened file again.
std::optional<uint64_t> unlinked_regular_file_size(fs::path const& path)
{
    struct stat info {};
    if (!path.is_absolute() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

FileResult copy_unlinked_file(fs::path const& source, fs::path const& destination, uint64_t max_bytes)
{
    struct stat info {};
    auto input = open_regular_file(source, info, Links::Refuse);
    if (!input)
        return std::unexpected(input.error());
    // Checked again on the open file: the path may have changed meanwhile.
    if (static_cast<uint64_t>(info.st_size) > max_bytes)
        return std::unexpected(common::os_error_text(EFBIG));
    auto output = open_new_private_file(destination);
    if (!output)
        return std::unexpected(output.error());
    return copy_from(input->get(), output->get());
}

BundleInventoryItem bundle_inventory_item(fs::path const& file, fs::path const& staging)
{
    std::error_code error;
    uint64_t size = fs::file_size(file, error);
    // An unreadable size is recorded as 0, so the file still gets its inventory entry.
    if (error)
        size = 0;
    std::string path = file.string();
    std::string prefix = staging.string();
    // The "/" test keeps similar folder names apart: with staging "/tmp/b", "/tmp/b/logs/a.log"
    // becomes "logs/a.log", while "/tmp/bc/a.log" keeps its full path.
    if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
        path = path.substr(prefix.size() + 1);
    std::replace(path.begin(), path.end(), '\\', '/');
    return { path, size };
}

std::expected<std::vector<FileWithTime>, std::string> list_regular_files_with_mtime(fs::path const& folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (!directory)
        return std::unexpected(last_error());
    std::vector<FileWithTime> files;
    while (dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // The lookup goes through the open directory, so it stays with the folder being listed
        // even if that folder is renamed meanwhile.
        if (::fstatat(::dirfd(directory.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        auto modified = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
        files.push_back({ folder / entry->d_name, modified });
    }
    // The sort is stable, so files with equal times stay in the order readdir gave them.
    std::stable_sort(files.begin(), files.end(), [](FileWithTime const& a, FileWithTime const& b) {
        return a.modified.value_or(std::chrono::nanoseconds::min()) > b.modified.value_or(std::chrono::nanoseconds::min());
    });
    return files;
}

}
