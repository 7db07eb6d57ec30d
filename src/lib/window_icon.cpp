#include "lib/window_icon.h"

#include <algorithm>
#include <cmath>

namespace murmaline::lib {

namespace {

constexpr int icon_size = 32;
// Samples per pixel along each axis, for smooth edges.
constexpr int supersampling = 4;

double distance(double x, double y, double cx, double cy)
{
    return std::hypot(x - cx, y - cy);
}

bool inside_disc(double x, double y)
{
    return distance(x, y, 16.0, 16.0) <= 15.5;
}

// The microphone in icon units: capsule, the lower half of a ring, stem, foot.
bool inside_microphone(double x, double y)
{
    double const capsule_y = std::clamp(y, 9.5, 15.0);
    if (distance(x, y, 16.0, capsule_y) <= 3.6)
        return true;
    double const ring = distance(x, y, 16.0, 15.0);
    if (y >= 15.0 && ring >= 6.0 && ring <= 7.6)
        return true;
    if (x >= 15.2 && x <= 16.8 && y >= 21.5 && y <= 25.0)
        return true;
    return x >= 12.0 && x <= 20.0 && y >= 24.0 && y <= 25.6;
}

}

common::RgbaImage default_window_icon()
{
    common::RgbaImage image { icon_size, icon_size, std::vector<unsigned char>(icon_size * icon_size * 4, 0) };
    constexpr double blue[3] = { 0x2f, 0x6f, 0xeb };
    for (int row = 0; row < icon_size; ++row) {
        for (int column = 0; column < icon_size; ++column) {
            int disc_samples = 0;
            int white_samples = 0;
            for (int sy = 0; sy < supersampling; ++sy) {
                for (int sx = 0; sx < supersampling; ++sx) {
                    double const x = column + (sx + 0.5) / supersampling;
                    double const y = row + (sy + 0.5) / supersampling;
                    if (!inside_disc(x, y))
                        continue;
                    ++disc_samples;
                    if (inside_microphone(x, y))
                        ++white_samples;
                }
            }
            if (disc_samples == 0)
                continue;
            // Straight alpha: the colour is the mix inside the disc, the
            // alpha the disc's coverage of the pixel.
            double const white_share = static_cast<double>(white_samples) / disc_samples;
            unsigned char* pixel = &image.pixels[(row * icon_size + column) * 4];
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<unsigned char>(std::lround(blue[channel] + (255.0 - blue[channel]) * white_share));
            pixel[3] = static_cast<unsigned char>(std::lround(255.0 * disc_samples / (supersampling * supersampling)));
        }
    }
    return image;
}

}
