/*
 * Reorders RGBA images into the alpha-first pixels of tray pixmaps.
 */
#include "shell/tray/tray_pixmap.h"

#include <cstddef>

namespace murmaline::shell::tray {

std::vector<unsigned char> argb32_network_order(common::RgbaImage const& image)
{
    if (!image.is_valid())
        return {};
    size_t const pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<unsigned char> argb(pixels * 4);
    for (size_t index = 0; index < pixels; ++index) {
        unsigned char const* rgba = &image.pixels[index * 4];
        unsigned char* out = &argb[index * 4];
        // Moving single bytes gives the same order on any host: 10 20 30 FF becomes FF 10 20 30.
        out[0] = rgba[3];
        out[1] = rgba[0];
        out[2] = rgba[1];
        out[3] = rgba[2];
    }
    return argb;
}

}
