#pragma once

// Files and folders that hold the user's data: folders the program creates
// are 0700, data files 0600, whole-file writes go through a temporary file in
// the same folder and a rename, so a failed write never leaves half a file.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace murmaline::common {

enum class FileMode : unsigned {
    Private = 0600,
    // For files the user shares on purpose (for example an autostart entry).
    Shared = 0644,
};

// Creates `path` and its missing parents; folders created here get 0700.
// An existing folder keeps its mode. The error is the system's text.
std::expected<void, std::string> create_private_dirs(std::filesystem::path const& path);

// Writes `content` whole to `path` through a temporary file and a rename.
std::expected<void, std::string> write_file_atomic(std::filesystem::path const& path, std::string_view content, FileMode mode = FileMode::Private);

// Reads the whole file; the error is the system's text.
std::expected<std::string, std::string> read_file(std::filesystem::path const& path);

// Opens `path` for appending, creating it 0600 when missing. With
// `NoFollow::Yes` a symbolic link at `path` is refused (files with fixed names
// in shared temporary folders). Returns the descriptor.
enum class NoFollow { No, Yes };
std::expected<int, std::string> open_private_append(std::filesystem::path const& path, NoFollow no_follow = NoFollow::No);

// Writes all of `bytes` to `fd`, retrying short writes.
bool write_all(int fd, std::string_view bytes);
// The same for a socket, without SIGPIPE when the peer has gone.
bool send_all(int fd, std::string_view bytes);

// A file descriptor closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

}
