#pragma once

// Release versions in the semantic-versioning form the release feeds use:
// "MAJOR.MINOR.PATCH", optionally followed by "-pre.release" and "+build".

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::updater {

struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    // The dot-separated identifiers after "-"; empty for a release.
    std::vector<std::string> pre_release;
    // The text after "+"; it never changes the precedence.
    std::string build;

    // The error names the text and what is wrong with it.
    static std::expected<SemanticVersion, std::string> parse(std::string_view text);

    std::string to_string() const;
    // Every part, the build included.
    bool operator==(SemanticVersion const&) const = default;
};

// Precedence: numbers, then a pre-release before its release, identifiers
// compared numerically when both are numbers; the build part is ignored.
std::strong_ordering compare_precedence(SemanticVersion const& a, SemanticVersion const& b);

inline bool is_newer(SemanticVersion const& offered, SemanticVersion const& current)
{
    return compare_precedence(offered, current) == std::strong_ordering::greater;
}

}
