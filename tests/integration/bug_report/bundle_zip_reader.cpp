/*
 * Reads a whole zip archive into memory through minizip, one entry at a time, so that tests can
 * compare names, contents and attributes. A failure to open the archive, or to read or verify an
 * entry, is thrown as a runtime_error that names the path or the entry.
 */
#include "bundle_zip_reader.h"

#include <unzip.h>

#include <stdexcept>

namespace murmaline::testing {

std::vector<ZipEntry> read_zip(std::filesystem::path const& path)
{
    unzFile archive = unzOpen64(path.c_str());
    if (!archive)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<ZipEntry> entries;
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        unz_file_info64 info {};
        char name[512] = {};
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw std::runtime_error("cannot read an entry of " + path.string());
        ZipEntry entry;
        entry.name = name;
        entry.unix_mode = info.external_fa >> 16;
        entry.made_by_system = info.version >> 8;
        entry.method = info.compression_method;
        if (unzOpenCurrentFile(archive) != UNZ_OK)
            throw std::runtime_error("cannot open entry " + entry.name);
        char buffer[8192];
        int count = 0;
        // The read returns the number of bytes, 0 at the end and a negative value on an error, so
        // the sign of count is checked after the loop.
        while ((count = unzReadCurrentFile(archive, buffer, sizeof buffer)) > 0)
            entry.content.append(buffer, static_cast<size_t>(count));
        // minizip compares the CRC when the entry is closed, which makes the result of the close
        // part of the check.
        if (count < 0 || unzCloseCurrentFile(archive) != UNZ_OK)
            throw std::runtime_error("bad data (or CRC) in entry " + entry.name);
        entries.push_back(std::move(entry));
    }
    unzClose(archive);
    return entries;
}

}
