#pragma once

// Names of the files inside a bug-report bundle, made from names that come
// from outside (the front end, the history, the log folder).

#include <optional>
#include <string>
#include <string_view>

namespace murmaline::bug_report {

// Keeps ASCII letters, digits, "-", "." and "_", turns every white-space
// character (Unicode) into "-", drops everything else, then strips "-" and
// then "." from both ends. Nothing when no character is left, so the result
// can never name a parent folder or hold a "/".
std::optional<std::string> sanitize_file_name(std::string_view name);

// "png", "jpg", "webp", "gif" or "bin" from the trimmed, lower-cased MIME type.
std::string screenshot_extension(std::string_view mime_type);

// The sanitised file name (or "screenshot-<number>"), with the extension
// appended unless the name already ends in it (compared without case).
std::string screenshot_file_name(std::string_view file_name, std::string_view mime_type, size_t number);

}
