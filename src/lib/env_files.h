#pragma once

// `.env` files: the nearest one from the working folder upward, then the
// first one near the executable (its folder and five ancestors). A file only
// sets variables that are not set yet, so the environment always wins and the
// working folder's file wins over the executable's. Files that other users
// could have written are skipped with a warning.

#include "common/env.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::lib {

struct EnvFilesResult {
    std::vector<std::string> loaded;
    // Logged once logging is running.
    std::vector<std::string> warnings;
};

// Sets the variables of one file that are not set yet. A malformed line ends
// the file; the variables before it stay set. Returns false when the file
// could not be read.
bool load_env_file(std::filesystem::path const& path, common::Env& env);

// Parses one line: nothing for a blank or comment line, a name and value, or
// an error for a malformed line.
struct EnvLine {
    std::string name;
    std::string value;
};
enum class EnvLineKind { Skip, Assignment, Malformed };
EnvLineKind parse_env_line(std::string_view line, EnvLine& out);

// Whether a file may be trusted: not writable by group or others, and owned
// by the current user or root. `reason` says why not.
bool env_file_is_trusted(std::filesystem::path const& path, std::string& reason);

EnvFilesResult load_env_files(common::Env& env, std::optional<std::filesystem::path> const& working_directory,
    std::optional<std::filesystem::path> const& executable_directory);

}
