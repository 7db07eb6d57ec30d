#pragma once

#include "common/rgba_image.h"

#include <string>
#include <vector>

namespace murmaline::shell::tray {

// The pixels of `image` as a StatusNotifierItem pixmap wants them: ARGB32,
// one 32-bit word per pixel in network byte order (bytes A, R, G, B), rows
// from the top. Empty when the image's size and pixel count disagree.
std::vector<unsigned char> argb32_network_order(common::RgbaImage const& image);

}
