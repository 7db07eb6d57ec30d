#pragma once

// An advisory lock (flock) on a file beside the store, held for as long as
// the process runs: two instances never write one store and one database.
// The kernel lets go of it when the process ends, however it ends.

#include "common/private_file.h"

#include <expected>
#include <filesystem>
#include <string>

namespace murmaline::lib {

class ProfileLock {
public:
    // "<store path>.lock".
    static std::filesystem::path path_for_store(std::filesystem::path const& store_path);

    explicit ProfileLock(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }

    // Takes the lock without waiting: true when this process holds it now,
    // false while another process holds it. The error says why the lock file
    // cannot be used at all.
    std::expected<bool, std::string> try_acquire();
    bool held() const { return m_fd.valid(); }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    common::UniqueFd m_fd;
};

}
