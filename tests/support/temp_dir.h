#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace murmaline::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string const& name) const { return m_path / name; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Writes `content` to `path`, creating parent folders.
void write_text_file(std::filesystem::path const& path, std::string const& content);
std::string read_text_file(std::filesystem::path const& path);
// Polls until `path` exists and holds exactly `expected`, or `timeout` ends.
bool wait_for_file_text(std::filesystem::path const& path, std::string const& expected, std::chrono::milliseconds timeout);
// Permission bits of a file or folder (for example 0700).
unsigned file_mode(std::filesystem::path const& path);

}
