/*
 * Converts a valid RGBA image into a pixbuf with 8 bits per channel and tightly packed rows, so 10
 * pixels take 40 bytes.
 */
#include "shell/pixbuf_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace murmaline::shell {

platform::linux_desktop::GObjectPtr<GdkPixbuf> pixbuf_from_image(common::RgbaImage const& image)
{
    if (!image.is_valid())
        return nullptr;
    GBytes* pixels = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
    // The pixbuf holds its own reference to the bytes.
    g_bytes_unref(pixels);
    return platform::linux_desktop::GObjectPtr<GdkPixbuf>(pixbuf);
}

}
