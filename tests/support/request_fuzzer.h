#pragma once

#include "common/json.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace murmaline::testing {

// Seeded generator of automation request lines: well-formed requests for
// the given commands with arguments of every type under names the commands
// read, the same mutated byte by byte, deep nesting, and plain noise. A line
// never holds a newline and is never empty, so each deserves one answer.
class RequestFuzzer {
public:
    RequestFuzzer(uint64_t seed, std::vector<std::string> commands);

    std::string next_line();
    // A random value: every JSON type, odd numbers and texts, some nesting.
    Json value(int depth = 0);
    // A number in [0, bound).
    size_t below(size_t bound);

    // The argument names the program's commands read.
    static std::vector<std::string> const& argument_names();

private:
    std::string request_line();
    std::string mutated(std::string line);
    std::string noise();
    std::string text();

    std::mt19937_64 m_random;
    std::vector<std::string> m_commands;
};

}
