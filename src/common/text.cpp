/*
 * Text helpers that work on UTF-8 bytes without using the locale. Trimming rests on one recognizer
 * of white-space characters, used from both ends, and the UTF-8 functions share one strict
 * sequence decoder. The view-returning functions point into the caller's text, which must outlive
 * the result; the others build new strings.
 */
#include "common/text.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace murmaline::common {

namespace {

// Length of the white-space character at the start of `text`, or 0.
size_t leading_space_length(std::string_view text)
{
    if (text.empty())
        return 0;
    unsigned char c = static_cast<unsigned char>(text[0]);
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    // U+0085, U+00A0
    if (c == 0xC2 && text.size() >= 2 && (static_cast<unsigned char>(text[1]) == 0x85 || static_cast<unsigned char>(text[1]) == 0xA0))
        return 2;
    // U+1680
    if (c == 0xE1 && text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0x9A && static_cast<unsigned char>(text[2]) == 0x80)
        return 3;
    if (c == 0xE2 && text.size() >= 3) {
        unsigned char b1 = static_cast<unsigned char>(text[1]);
        unsigned char b2 = static_cast<unsigned char>(text[2]);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if (b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
            return 3;
        // U+205F
        if (b1 == 0x81 && b2 == 0x9F)
            return 3;
    }
    // U+3000
    if (c == 0xE3 && text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) == 0x80)
        return 3;
    return 0;
}

size_t trailing_space_length(std::string_view text)
{
    // Tries each possible character length and accepts a tail only if it is exactly one space
    // character. For a text ending in C2 A0, the lone A0 is no match, then both bytes match with
    // length 2.
    for (size_t length : {size_t(1), size_t(2), size_t(3)}) {
        if (text.size() < length)
            break;
        std::string_view tail = text.substr(text.size() - length);
        if (leading_space_length(tail) == length)
            return length;
    }
    return 0;
}

}

std::string_view trim_view(std::string_view text)
{
    // The loop ends at length 0, which an empty text also gives, so a blank text is used up here
    // and the second loop has nothing to do.
    while (size_t length = leading_space_length(text))
        text.remove_prefix(length);
    while (size_t length = trailing_space_length(text))
        text.remove_suffix(length);
    return text;
}

std::string trim(std::string_view text)
{
    return std::string(trim_view(text));
}

std::optional<std::string> non_blank(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::string_view trimmed = trim_view(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::string ascii_lower(std::string_view text)
{
    std::string result(text);
    // Changes only A to Z; bytes of multi-byte characters stay as they are, and the length never
    // changes.
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string ascii_upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

bool iequals_ascii(std::string_view a, std::string_view b)
{
    // Comparing sizes first avoids two copies when the lengths differ. Letters outside ASCII must
    // match byte for byte.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

namespace {

// Length of the valid UTF-8 sequence at `text[index]`, or 0 when invalid.
size_t valid_sequence_length(std::string_view text, size_t index)
{
    // Goes through unsigned char, because a plain char may be signed and the range comparisons
    // would then fail for bytes from 0x80 up.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(index);
    if (lead < 0x80)
        return 1;
    size_t length;
    uint32_t minimum;
    uint32_t code;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        // The smallest code point that needs this length; the check at the end uses it to refuse
        // overlong forms such as C0 80, which decodes to 0.
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without checking the end of the
    // text.
    if (index + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(index + i) & 0x3F);
    }
    // Besides overlong forms, this refuses values above the Unicode range and the surrogates, for
    // example ED A0 80, which decodes to 0xD800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        size_t length = valid_sequence_length(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t length = valid_sequence_length(bytes, i);
        if (length == 0) {
            // Skips a single byte and tries again, so a valid character right after a bad byte is
            // kept. A truncated E2 82 gives two replacement characters, and the result can be
            // longer than the input.
            result += "\xEF\xBF\xBD";
            ++i;
        } else {
            result.append(bytes.substr(i, length));
            i += length;
        }
    }
    return result;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    size_t end = max_bytes;
    // text[end] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. With 61 C3 A9 and a limit of 2, end moves from 2 to 1 and only "a" remains.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool is_switch_on(std::string_view value)
{
    std::string normalized = ascii_lower(trim_view(value));
    return normalized == "1" || normalized == "true" || normalized == "yes";
}

std::string json_quote(std::string_view text)
{
    // With its default settings dump throws on invalid UTF-8, so the text is repaired first.
    return nlohmann::json(utf8_lossy(text)).dump();
}

bool contains_control_character(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string escape_control_characters(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    // The unsigned type matters: as negative chars, the bytes of multi-byte characters would count
    // as below 0x20. A line feed becomes \x0a, while a backslash already in the text is not
    // escaped, so the result cannot be reliably turned back.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            result += "\\x";
            result += digits[c >> 4];
            result += digits[c & 0x0F];
        } else {
            result += static_cast<char>(c);
        }
    }
    return result;
}

std::optional<uint64_t> parse_unsigned(std::string_view text, int base)
{
    // from_chars does not accept a plus sign itself. Only one is removed, so "++5" is refused, as
    // is "+" alone by the empty check.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Parsing stops quietly at the first foreign character, so the end is compared too: "12x"
    // gives nothing rather than 12. A value beyond 64 bits arrives as an error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}
