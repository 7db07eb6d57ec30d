#pragma once

// File work of a bug-report bundle. Everything written here is private to
// the user: folders 0700, files 0600, files opened without following a
// symbolic link. Errors are the system's text.

#include "bug_report/bundle_records.h"
#include "common/env.h"
#include "common/json.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::bug_report {

using FileResult = std::expected<void, std::string>;

// The folder that holds this user's staging folders and ZIP files:
// "murmaline-bug-reports-<uid>" in the temporary folder ($TMPDIR when it is
// an absolute path, else /tmp). It is created 0700 and must be a real folder
// owned by the user, so nobody else can read or swap what is staged there.
std::expected<std::filesystem::path, std::string> private_bug_report_root(common::Env const& env);

// Creates one folder (0700); an existing folder is kept.
FileResult create_bundle_dir(std::filesystem::path const& path);

FileResult write_text_file(std::filesystem::path const& path, std::string_view text);
FileResult write_json_file(std::filesystem::path const& path, Json const& value);

// Copies the last `max_bytes` of `source` (all of it when smaller) to a new
// `destination`. Only a regular file is read.
FileResult copy_log_tail(std::filesystem::path const& source, std::filesystem::path const& destination, uint64_t max_bytes);
// Copies all of a regular file.
FileResult copy_whole_file(std::filesystem::path const& source, std::filesystem::path const& destination);

// The size of the regular file at an absolute `path` that is not itself a
// link; nothing for anything else.
std::optional<uint64_t> unlinked_regular_file_size(std::filesystem::path const& path);
// Copies all of such a file, refusing a link and a file above `max_bytes`.
FileResult copy_unlinked_file(std::filesystem::path const& source, std::filesystem::path const& destination, uint64_t max_bytes);

// The file's size now and its path relative to the staging folder with "/"
// separators (the full path when it is not inside).
BundleInventoryItem bundle_inventory_item(std::filesystem::path const& file, std::filesystem::path const& staging);

struct FileWithTime {
    std::filesystem::path path;
    // Nothing when it could not be read; such files sort as the oldest.
    std::optional<std::chrono::nanoseconds> modified;
};

// The regular files directly in `folder` (links are not followed; entries
// that cannot be read are skipped), newest first.
std::expected<std::vector<FileWithTime>, std::string> list_regular_files_with_mtime(std::filesystem::path const& folder);

}
