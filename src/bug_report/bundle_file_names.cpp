/*
 * Reduces names that come from outside to ASCII file names. The text is decoded one code point at
 * a time, each code point is kept, replaced by "-" or dropped, and the ends are stripped last.
 * Screenshot names take the same route, then get an extension that is chosen from the MIME type
 * and not from the supplied name. No state is kept between calls.
 */
#include "bug_report/bundle_file_names.h"

#include "common/text.h"

#include <cstdint>

namespace murmaline::bug_report {

namespace {

// The next code point of UTF-8 text, or nothing for an invalid sequence
// (which is then skipped one byte at a time).
std::optional<uint32_t> next_code_point(std::string_view text, size_t& index)
{
    // Plain char may be signed; without the cast a byte such as 0xC3 could become negative and
    // fail the range tests and shifts below.
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(index);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || index + length > text.size()) {
        ++index;
        return std::nullopt;
    }
    // The mask leaves the payload bits of the lead byte. For 0xC2 0xA0 the length is 2 and the
    // mask 0x1F, so code starts as 0x02 and ends as (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80) {
            ++index;
            return std::nullopt;
        }
        code = (code << 6) | (byte(index + i) & 0x3F);
    }
    index += length;
    return code;
}

bool is_unicode_white_space(uint32_t code)
{
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A)
        || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

bool is_kept(uint32_t code)
{
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == '-' || code == '.' || code == '_';
}

std::string_view strip(std::string_view text, char c)
{
    while (!text.empty() && text.front() == c)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == c)
        text.remove_suffix(1);
    return text;
}

}

std::optional<std::string> sanitize_file_name(std::string_view name)
{
    std::string kept;
    size_t index = 0;
    while (index < name.size()) {
        auto code = next_code_point(name, index);
        if (!code)
            continue;
        if (is_kept(*code))
            kept += static_cast<char>(*code);
        else if (is_unicode_white_space(*code))
            kept += '-';
    }
    // The order matters: ".-a-." has no "-" at its ends, so just the dots go and "-a-" remains.
    // The views point into kept, hence the copy on return.
    std::string_view result = strip(strip(kept, '-'), '.');
    if (result.empty())
        return std::nullopt;
    return std::string(result);
}

std::string screenshot_extension(std::string_view mime_type)
{
    std::string type = common::ascii_lower(common::trim_view(mime_type));
    if (type == "image/png")
        return "png";
    if (type == "image/jpeg" || type == "image/jpg")
        return "jpg";
    if (type == "image/webp")
        return "webp";
    if (type == "image/gif")
        return "gif";
    return "bin";
}

std::string screenshot_file_name(std::string_view file_name, std::string_view mime_type, size_t number)
{
    std::string extension = screenshot_extension(mime_type);
    std::string name = sanitize_file_name(file_name).value_or("screenshot-" + std::to_string(number));
    auto dot = name.rfind('.');
    // "Shot.PNG" with image/png stays as it is, while "photo.jpeg" with image/jpeg becomes
    // "photo.jpeg.jpg", because the last suffix is compared with "jpg".
    if (dot != std::string::npos && common::iequals_ascii(std::string_view(name).substr(dot + 1), extension))
        return name;
    return name + "." + extension;
}

}
