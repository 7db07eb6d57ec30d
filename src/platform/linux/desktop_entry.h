#pragma once

// The Exec key of a desktop entry file (Desktop Entry Specification 1.5):
// arguments quoted where they hold reserved characters, "%" doubled, then the
// escapes of string values applied.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::platform {

// The value of an Exec line that runs exactly `argv`.
std::string desktop_entry_exec_value(std::vector<std::string> const& argv);

// The arguments of the Exec key of the "[Desktop Entry]" group of a file, or
// nothing when the file has no such key or its quoting is broken.
std::optional<std::vector<std::string>> desktop_entry_exec_argv(std::string_view file_text);

}
