/*
 * Checks the two helpers behind live frames: premultiplied BGRA pixels become straight ones, and a
 * crop in logical pixels becomes a number of physical rows.
 */
#include "capture/LiveFramePixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

TEST (LiveFramePixels, StraightAlphaAndCropRows)
{
    struct Pixel
    {
        std::array<uint8_t, 4> premultiplied, straight; // B, G, R, A
    };
    // Straight colour is colour * 255 / alpha, rounded: 90 at alpha 100 gives 229.5 and so 230,
    // while 200 would give 510 and stops at 255.
    const Pixel pixels[] = {
        { { 0, 0, 64, 128 }, { 0, 0, 128, 128 } },      // red 0.25 at alpha 0.5 is red 0.5
        { { 10, 20, 30, 0 }, { 0, 0, 0, 0 } },          // alpha 0 is black
        { { 200, 90, 255, 100 }, { 255, 230, 255, 100 } }, // colours above their alpha are held at 1
        { { 1, 2, 3, 255 }, { 1, 2, 3, 255 } },         // opaque stays
        { { 1, 0, 0, 1 }, { 255, 0, 0, 1 } },
    };
    for (const auto& p : pixels)
    {
        std::array<uint8_t, 4> out {};
        livepixels::copyRowsUnpremultiplied (p.premultiplied.data(), 4, out.data(), 4, 1, 1);
        EXPECT_EQ (out, p.straight) << (int) p.premultiplied[2] << "/" << (int) p.premultiplied[3];
    }

    struct Crop
    {
        int topCrop;
        double scale;
        int evenHeight, rows;
    };
    // Rows are crop times scale, cut down to an even number: 7 at 1.25 is 8.75, so 8. At least 2
    // rows of the picture stay, and a scale of 0 counts as 1.
    const Crop crops[] = {
        { 0, 1.5, 700, 0 }, { -5, 1.0, 700, 0 }, { 40, 1.5, 700, 60 }, { 40, 1.0, 700, 40 },
        { 41, 1.0, 700, 40 }, { 1000, 1.0, 300, 298 }, { 7, 1.25, 700, 8 }, { 5, 0.0, 700, 4 },
    };
    for (const auto& c : crops)
        EXPECT_EQ (livepixels::cropRows (c.topCrop, c.scale, c.evenHeight), c.rows) << c.topCrop << " @" << c.scale;
}
