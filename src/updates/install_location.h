#pragma once

// Whether an update can replace the running program where it lies. A copy
// installed for the whole system (a Debian package in /usr/bin, owned by
// root) is the package manager's to update: the updater must not try and
// fail half-way, so the refusal comes before anything is downloaded.

#include <expected>
#include <filesystem>
#include <string>

namespace murmaline::updater {

// An error when the executable is a regular file that this user may not
// replace (the file or its folder not writable, or the file marked
// read-only): the text tells the user how to update instead.
std::expected<void, std::string> check_replaceable_executable(std::filesystem::path const& executable);

}
