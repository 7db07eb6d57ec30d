#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace murmaline::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    // The upper half of the external attributes (the Unix mode).
    unsigned long unix_mode = 0;
    // The upper byte of "version made by" (3: Unix).
    unsigned long made_by_system = 0;
    // 8: Deflate.
    unsigned long method = 0;
};

// Every entry of the archive in its stored order, read with minizip's unzip.
// Throws when the archive cannot be read.
std::vector<ZipEntry> read_zip(std::filesystem::path const& path);

}
