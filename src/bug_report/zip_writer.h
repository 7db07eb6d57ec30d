#pragma once

// Writes the bundle's ZIP archive with minizip: Deflate at level 6, every
// entry stored as a Unix file of mode 0644 with the time of writing, no
// encryption and no 64-bit extensions. The archive file itself is private
// (0600).

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace murmaline::bug_report {

class ZipWriter {
public:
    // Creates (or truncates) the archive. Errors are the system's text.
    static std::expected<std::unique_ptr<ZipWriter>, std::string> create(std::filesystem::path const& path);
    ~ZipWriter();
    ZipWriter(ZipWriter const&) = delete;
    ZipWriter& operator=(ZipWriter const&) = delete;

    // Adds one entry named `entry_name` with the content of `source`,
    // stamped with `written_at` (stored in UTC).
    std::expected<void, std::string> add_file(std::string const& entry_name, std::filesystem::path const& source, std::chrono::system_clock::time_point written_at);
    // Writes the central directory and closes the file; nothing may be added
    // after it.
    std::expected<void, std::string> finish();

private:
    explicit ZipWriter(void* handle, std::filesystem::path path)
        : m_handle(handle)
        , m_path(std::move(path))
    {
    }

    void* m_handle;
    std::filesystem::path m_path;
};

// Adds every file below `folder`, named by its path relative to `base` with
// "/" separators. Entries of each folder go in byte-wise order of their
// paths; a sub-folder is walked at its place in that order and gets no entry
// of its own.
std::expected<void, std::string> add_dir_to_zip(ZipWriter& writer, std::filesystem::path const& folder, std::filesystem::path const& base,
    std::chrono::system_clock::time_point written_at);

}
