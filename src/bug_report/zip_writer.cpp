/*
 * Builds a ZIP archive on disk through minizip. A writer comes from create, takes one add_file
 * call per entry and ends with finish; the folder walk at the bottom feeds it recursively. The
 * minizip handle is the shared state: while it is set the archive is open, and finish clears it,
 * after which adding fails. The first error stops an operation and is returned as text, and
 * entries added before it stay in the archive.
 */
#include "bug_report/zip_writer.h"

#include "common/command_runner.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <utility>
#include <vector>

namespace murmaline::bug_report {

namespace fs = std::filesystem;

namespace {

// Made by a Unix system (high byte 3), ZIP format 2.0, so that readers take
// the mode from the upper half of the external attributes.
constexpr uLong version_made_by_unix = (3u << 8) | 20u;
constexpr uLong regular_file_mode_0644 = 0100644u;
constexpr int deflate_level = 6;

zipFile handle_of(void* handle)
{
    return static_cast<zipFile>(handle);
}

zip_fileinfo entry_info(std::chrono::system_clock::time_point written_at)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(written_at);
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    zip_fileinfo info {};
    info.tmz_date.tm_sec = static_cast<uInt>(utc.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(utc.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(utc.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(utc.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(utc.tm_mon);
    // tm_year counts from 1900 and ZIP dates start at 1980, so 124 becomes 2024 while 70 (1970) is
    // raised to 1980. Only the year is clamped; month and day stay.
    info.tmz_date.tm_year = static_cast<uInt>(std::max(utc.tm_year + 1900, 1980));
    // Octal 0100644 is 0x81A4, so the shift gives 0x81A40000 with the mode in the upper half. The
    // source file's own mode is not carried over.
    info.external_fa = regular_file_mode_0644 << 16;
    return info;
}

std::string zip_error(std::string_view what, int code)
{
    return fmt::format("{} (zip error {})", what, code);
}

}

std::expected<std::unique_ptr<ZipWriter>, std::string> ZipWriter::create(fs::path const& path)
{
    // Create the file private before minizip opens it, so the archive never
    // exists with a wider mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(common::os_error_text(errno));
    // The mode given to open applies only to a newly created file, so an existing archive keeps
    // its old mode until this call narrows it.
    bool made_private = ::fchmod(fd, 0600) == 0;
    // Saved before close, which may overwrite errno.
    int mode_error = errno;
    ::close(fd);
    if (!made_private)
        return std::unexpected(common::os_error_text(mode_error));
    // minizip opens the path again by name; truncating an existing file leaves its mode at 0600.
    zipFile handle = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!handle)
        return std::unexpected("cannot open " + path.string() + " as a ZIP archive");
    return std::unique_ptr<ZipWriter>(new ZipWriter(handle, path));
}

ZipWriter::~ZipWriter()
{
    // Reached with a handle only when finish was not called; the result of closing is dropped
    // here, so only finish can report a failure.
    if (m_handle)
        zipClose(handle_of(m_handle), nullptr);
}

std::expected<void, std::string> ZipWriter::add_file(std::string const& entry_name, fs::path const& source, std::chrono::system_clock::time_point written_at)
{
    if (!m_handle)
        return std::unexpected(std::string("the ZIP archive is already closed"));
    std::ifstream input(source, std::ios::binary);
    if (!input)
        return std::unexpected(source.string() + ": " + common::os_error_text(errno ? errno : ENOENT));
    zip_fileinfo info = entry_info(written_at);
    // Negative window bits select raw Deflate data without the zlib header, as ZIP entries
    // require.
    int opened = zipOpenNewFileInZip4(handle_of(m_handle), entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, deflate_level, 0,
        -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, version_made_by_unix, 0);
    if (opened != ZIP_OK)
        return std::unexpected(zip_error("cannot add " + entry_name, opened));
    std::array<char, 64 * 1024> buffer {};
    while (input) {
        input.read(buffer.data(), buffer.size());
        // The last block is usually short and puts the stream in a failed state, yet its bytes
        // still count. A file of 100000 bytes gives 65536, then 34464; an empty file gives 0 and
        // leaves an empty entry.
        auto count = input.gcount();
        if (count <= 0)
            break;
        int written = zipWriteInFileInZip(handle_of(m_handle), buffer.data(), static_cast<unsigned>(count));
        if (written != ZIP_OK) {
            zipCloseFileInZip(handle_of(m_handle));
            return std::unexpected(zip_error("cannot write " + entry_name, written));
        }
    }
    // End of file also sets the fail bit, so only bad() tells a real read error. The entry is
    // closed before either error is returned.
    bool read_failed = input.bad();
    int closed = zipCloseFileInZip(handle_of(m_handle));
    if (read_failed)
        return std::unexpected(source.string() + ": read error");
    if (closed != ZIP_OK)
        return std::unexpected(zip_error("cannot finish " + entry_name, closed));
    return {};
}

std::expected<void, std::string> ZipWriter::finish()
{
    if (!m_handle)
        return {};
    // The handle is cleared before the result is known, so the destructor cannot close it again
    // even when closing fails.
    int closed = zipClose(handle_of(std::exchange(m_handle, nullptr)), nullptr);
    if (closed != ZIP_OK)
        return std::unexpected(zip_error("cannot finish " + m_path.string(), closed));
    return {};
}

std::expected<void, std::string> add_dir_to_zip(ZipWriter& writer, fs::path const& folder, fs::path const& base, std::chrono::system_clock::time_point written_at)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error)
        return std::unexpected(folder.string() + ": " + error.message());
    // Directory iteration has no defined order; sorting makes the entry order repeatable for the
    // same tree.
    std::sort(entries.begin(), entries.end(), [](fs::path const& a, fs::path const& b) { return a.native() < b.native(); });
    for (auto const& entry : entries) {
        // The link itself is examined, not its target, so symbolic links are neither followed nor
        // added, and a link to a parent folder cannot cause endless recursion.
        auto status = fs::symlink_status(entry, error);
        if (error)
            return std::unexpected(entry.string() + ": " + error.message());
        if (fs::is_directory(status)) {
            if (auto added = add_dir_to_zip(writer, entry, base, written_at); !added)
                return added;
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        // The base stays the same through the recursion: with base /tmp/b, the file
        // /tmp/b/logs/x.log is named "logs/x.log".
        std::string name = entry.lexically_relative(base).generic_string();
        if (auto added = writer.add_file(name, entry, written_at); !added)
            return added;
    }
    return {};
}

}
