#pragma once

#include <cstddef>
#include <vector>

namespace murmaline::common {

// An image of straight (not premultiplied) RGBA pixels, row by row, top row
// first: `width * height * 4` bytes.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    bool is_valid() const
    {
        return width > 0 && height > 0 && pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

}
