#pragma once

// A new executable written beside the one it replaces: a temporary file in
// the same directory (so the final rename is atomic on the same file
// system), flushed to disk, then renamed over the target with mode 0755.
// Until it is installed, the temporary file is removed when the object goes,
// so a failed update leaves the running program untouched. Nothing here ever
// runs the file.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace murmaline::updater {

class StagedExecutable {
public:
    // Creates the temporary file (0600, never an existing one) in the
    // directory of `target`.
    static std::expected<StagedExecutable, std::string> create(std::filesystem::path const& target);

    StagedExecutable(StagedExecutable&& other) noexcept;
    StagedExecutable& operator=(StagedExecutable&&) = delete;
    StagedExecutable(StagedExecutable const&) = delete;
    ~StagedExecutable();

    std::filesystem::path const& path() const { return m_path; }

    std::expected<void, std::string> write(std::string_view bytes);
    // Flushes the content to disk and closes the file.
    std::expected<void, std::string> finish();
    // Makes the finished file 0755 and renames it over the target.
    std::expected<void, std::string> install();

private:
    StagedExecutable(std::filesystem::path target, std::filesystem::path path, int fd);

    std::filesystem::path m_target;
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_installed = false;
};

}
