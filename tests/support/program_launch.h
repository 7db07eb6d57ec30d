#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// The real executable, headless, on a fresh profile under a temporary
// folder, with mock hardware and the mock service unless told otherwise.
struct ProgramLaunch {
    TempDir dir;
    std::filesystem::path root = dir / "profile";
    std::map<std::string, std::string> env;
    // Off: the program picks its shell itself (the desktop one on a display).
    bool headless = true;
    // The program started: the built one unless a test installs or copies it.
    std::filesystem::path executable = MURMALINE_EXECUTABLE;

    ProgramLaunch();
    std::vector<std::string> argv() const;
    // The automation socket of this profile.
    std::filesystem::path socket_path() const;
    std::optional<ChildProcess> start() const;
    std::string output() const;
};

}
