#pragma once

// Opening a file whose path came from outside (a file the user picked): only
// an existing regular file is opened, for reading, and what is read later is
// that same file even if the path is changed meanwhile. Opening never blocks
// (a named pipe is refused, not waited on).

#include "common/private_file.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace murmaline::common {

struct OpenedRegularFile {
    UniqueFd fd;
    uint64_t size = 0;

    // A path that opens this same file again, for readers that want a path
    // (valid while `fd` is open).
    std::filesystem::path descriptor_path() const;
};

// The error is the system's text, or "not a regular file".
std::expected<OpenedRegularFile, std::string> open_regular_file(std::filesystem::path const& path);

}
