#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::common {

// White space as the rest of the program understands it: ASCII blanks, tabs
// and line breaks, plus the Unicode spaces that `trim` removes.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
// The text trimmed, or nothing when it is absent or blank: a blank text
// counts as no text at all. Takes a text or an optional one alike.
std::optional<std::string> non_blank(std::optional<std::string_view> text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view bytes);
// Returns the bytes unchanged when they are valid UTF-8; otherwise every
// invalid sequence is replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Cuts text to at most `max_bytes` without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// True for "1", "true" and "yes" after trimming and lower-casing: the rule of
// most boolean environment switches.
bool is_switch_on(std::string_view value);

// A JSON string literal of the text, quotes included.
std::string json_quote(std::string_view text);

bool contains_control_character(std::string_view text);
// The text with every control character written as \xNN, so that outside
// text cannot break a line of a log or trace file.
std::string escape_control_characters(std::string_view text);

// An unsigned number as the configuration texts write it: an optional "+"
// followed by at least one digit of `base` (10 or 16), nothing else, within
// 64 bits. The caller trims and strips any "0x" prefix first.
std::optional<uint64_t> parse_unsigned(std::string_view text, int base = 10);

}
