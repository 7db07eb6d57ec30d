/*
 * Builds random version 4 UUID text from the kernel's random source, and pads integers to a fixed
 * width in hexadecimal.
 */
#include "common/ids.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <random>

namespace murmaline::common {

std::string uuid_v4()
{
    std::array<unsigned char, 16> bytes {};
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    // Reached with bytes still lacking only when getrandom failed or was interrupted; all 16 are
    // then drawn again, not just the rest.
    if (filled < bytes.size()) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    // Version 4 in the high half of byte 6, variant bits 10 atop byte 8: 0xAB becomes 0x4B, 0xFF
    // becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

std::string hex_lower(uint64_t value, int digits)
{
    return fmt::format("{:0{}x}", value, digits);
}

}
