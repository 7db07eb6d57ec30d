/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the right, first the
 * build, then the pre-release, and what remains must be three numbers. Comparison relies on the
 * parser having refused leading zeros, which lets numeric identifiers stay strings of unlimited
 * length.
 */
#include "updates/semantic_version.h"

#include "common/text.h"

#include <algorithm>
#include <tuple>

namespace murmaline::updater {

namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and an empty text gives one empty piece. The
// callers depend on this to refuse doubled or dangling separators.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// A number without leading zeros ("0" itself is fine).
std::expected<uint64_t, std::string> parse_number(std::string_view piece)
{
    if (!is_digits(piece) || (piece.size() > 1 && piece.front() == '0'))
        return std::unexpected(std::string("not a number without leading zeros"));
    // The digits are already checked, so a failure here is reported as a value too large.
    auto number = common::parse_unsigned(piece);
    if (!number)
        return std::unexpected(std::string("number out of range"));
    return *number;
}

std::string invalid(std::string_view text, std::string_view why)
{
    return "invalid version " + common::json_quote(text) + ": " + std::string(why);
}

std::strong_ordering compare_identifier(std::string const& a, std::string const& b)
{
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    // Without leading zeros the longer number is the larger, so "9" sorts before "10" by length,
    // and numbers of equal length compare correctly as text. No conversion means no overflow.
    if (a_numeric && b_numeric) {
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // Numeric identifiers come before alphanumeric ones.
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}

// For example "1.4.0-beta.2+x-1" gives build "x-1", pre-release "beta" and "2", and the numbers 1,
// 4 and 0.
std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text)
{
    SemanticVersion version;
    std::string_view rest = text;
    // The build goes first because it may itself contain "-", which would otherwise be taken for
    // the start of a pre-release. A bare trailing "+" fails, as its single empty piece is no
    // identifier.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        for (auto piece : split(version.build, '.'))
            if (!is_identifier(piece))
                return std::unexpected(invalid(text, "malformed build part"));
    }
    // Cuts at the first dash only; later ones belong to the identifiers, so "1.0.0-x-y" has the
    // one identifier "x-y".
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto piece : split(rest.substr(dash + 1), '.')) {
            if (!is_identifier(piece) || (is_digits(piece) && piece.size() > 1 && piece.front() == '0'))
                return std::unexpected(invalid(text, "malformed pre-release part"));
            version.pre_release.emplace_back(piece);
        }
        rest = rest.substr(0, dash);
    }
    auto numbers = split(rest, '.');
    if (numbers.size() != 3)
        return std::unexpected(invalid(text, "expected MAJOR.MINOR.PATCH"));
    uint64_t* fields[] = { &version.major, &version.minor, &version.patch };
    for (size_t index = 0; index < 3; ++index) {
        auto number = parse_number(numbers[index]);
        if (!number)
            return std::unexpected(invalid(text, number.error()));
        *fields[index] = *number;
    }
    return version;
}

// The inverse of parse: the first identifier is led by "-" and the following ones by ".", and an
// empty part leaves no separator behind.
std::string SemanticVersion::to_string() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (size_t index = 0; index < pre_release.size(); ++index)
        text += (index == 0 ? "-" : ".") + pre_release[index];
    if (!build.empty())
        text += "+" + build;
    return text;
}

std::strong_ordering compare_precedence(SemanticVersion const& a, SemanticVersion const& b)
{
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    // Identifiers decide pairwise; if the shared ones are equal, the longer list ranks higher, so
    // 1.0.0-alpha comes before 1.0.0-alpha.1.
    size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t index = 0; index < shared; ++index)
        if (auto order = compare_identifier(a.pre_release[index], b.pre_release[index]); order != 0)
            return order;
    return a.pre_release.size() <=> b.pre_release.size();
}

}
