#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace murmaline::common {

// A random UUID version 4 in lower-case hyphenated text.
std::string uuid_v4();

// FNV-1a, 64 bits, over the bytes of `bytes`.
constexpr uint64_t fnv1a_64(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// `value` as lower-case hexadecimal with leading zeros to `digits` digits.
std::string hex_lower(uint64_t value, int digits);

}
