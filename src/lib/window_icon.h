#pragma once

#include "common/rgba_image.h"

namespace murmaline::lib {

// The application's default window and tray icon: a white microphone on a
// blue disc, 32 x 32 RGBA pixels (4096 bytes), transparent outside the disc.
common::RgbaImage default_window_icon();

}
