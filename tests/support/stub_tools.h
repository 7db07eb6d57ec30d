#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// Stand-ins for external tools: shell scripts in a temporary folder that is
// put first on this process's PATH for the object's lifetime. Every run of a
// stub records its arguments (one per line), its standard input and its
// environment, numbered from 1, before running the stub's body.
class StubTools {
public:
    StubTools();
    ~StubTools();
    StubTools(StubTools const&) = delete;
    StubTools& operator=(StubTools const&) = delete;

    // Writes the stub `name` whose body (sh) runs after the recording.
    void add(std::string const& name, std::string const& body);
    // PATH holds only the stub folder: tools that have no stub are missing.
    void hide_system_tools();

    struct Run {
        std::vector<std::string> argv; // without the program name
        std::string input;
        std::string environment; // "NAME=value" lines
    };
    std::vector<Run> runs() const;

private:
    TempDir m_dir;
    std::optional<std::string> m_saved_path;
};

}
