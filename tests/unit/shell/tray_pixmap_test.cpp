/*
 * Checks that RGBA pixels are reordered to ARGB bytes.
 */
#include "shell/tray/tray_pixmap.h"

#include <gtest/gtest.h>

using namespace murmaline;

TEST(TrayPixmap, PutsAlphaFirstInEachPixelAndRefusesAMisshapenImage)
{
    common::RgbaImage const two_pixels { 2, 1, { 0x10, 0x20, 0x30, 0xff, 0xaa, 0xbb, 0xcc, 0x00 } };
    EXPECT_EQ(shell::tray::argb32_network_order(two_pixels), (std::vector<unsigned char> { 0xff, 0x10, 0x20, 0x30, 0x00, 0xaa, 0xbb, 0xcc }));

    // Four pixels need 16 bytes; with only 4 the result is empty, as for an image without pixels.
    EXPECT_TRUE(shell::tray::argb32_network_order({ 2, 2, { 1, 2, 3, 4 } }).empty());
    EXPECT_TRUE(shell::tray::argb32_network_order({ 0, 0, {} }).empty());
}
