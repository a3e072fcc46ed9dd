// How much one picture changed from the one before, on small pictures with padded rows.

#include "capture/PictureChange.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A picture of 4 bytes per pixel in which every byte, padding included, starts with the same
// value. Each row ends in 12 spare bytes, so code that takes width * 4 for the row length reads
// the wrong pixels.
struct Picture
{
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Picture (int w, int h, uint8_t fill) : width (w), height (h), stride (w * 4 + 12), bytes ((size_t) stride * (size_t) h, fill) {}
    uint8_t* at (int x, int y) { return bytes.data() + (size_t) y * (size_t) stride + (size_t) x * 4; }
};
} // namespace

TEST (PictureChange, CountsTheSampledPixelsThatMovedClearly)
{
    // Samples lie at every fourth pixel from 2 in both directions.
    struct Case
    {
        const char* what;
        int x0, y0, x1, y1; // the block changed, end exclusive
        int channel, by;
        int64_t expected;
    };
    // A step of 40 counts and one of 20 doesn't. The key covers columns 8 to 27, with samples at
    // 10, 14, 18, 22 and 26, and rows 8 to 47, with ten samples from 10 to 46: 50 in all.
    const Case cases[] = {
        { "nothing changed", 0, 0, 0, 0, 0, 0, 0 },
        { "one sampled pixel, clearly", 2, 2, 3, 3, 1, 40, 1 },
        { "one sampled pixel, slightly (dithering)", 2, 2, 3, 3, 1, 20, 0 },
        { "a pixel between the samples", 3, 3, 4, 4, 0, 200, 0 },
        { "only the alpha channel", 6, 10, 7, 11, 3, 100, 1 },
        { "a lit key of 20 x 40 pixels", 8, 8, 28, 48, 2, 90, 5 * 10 },
        { "the last sampled row and column", 62, 46, 63, 47, 0, 60, 1 },
    };
    for (const auto& c : cases)
    {
        Picture before (64, 48, 100), after (64, 48, 100);
        // The first case has an empty block, so nothing is written. Adding 200 to 100 wraps to 44,
        // which is still a clear change.
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x)
                after.at (x, y)[c.channel] = (uint8_t) (100 + c.by);
        EXPECT_EQ (pictureChange (before.bytes.data(), before.stride, after.bytes.data(), after.stride, 64, 48), c.expected) << c.what;
        EXPECT_EQ (pictureChange (after.bytes.data(), after.stride, before.bytes.data(), before.stride, 64, 48), c.expected)
            << c.what << ", darker";
    }
    Picture p (8, 8, 0);
    // With no earlier or no later picture there is nothing to compare, which counts as no change.
    EXPECT_EQ (pictureChange (nullptr, 0, p.bytes.data(), p.stride, 8, 8), 0);
    EXPECT_EQ (pictureChange (p.bytes.data(), p.stride, nullptr, 0, 8, 8), 0);
}

TEST (PictureChange, AnyChangedByteMakesPicturesDiffer)
{
    // What the samples count as nothing still differs: one level, between the samples, in alpha.
    const struct
    {
        const char* what;
        int x, y, channel, by;
        bool differs;
    } cases[] = {
        { "nothing changed", 0, 0, 0, 0, false },
        { "one level of one pixel between the samples", 3, 3, 0, 1, true },
        { "the last pixel of the last row", 63, 47, 2, 1, true },
        { "only the alpha channel", 0, 0, 3, 1, true },
    };
    for (const auto& c : cases)
    {
        Picture before (64, 48, 100), after (64, 48, 100);
        after.at (c.x, c.y)[c.channel] = (uint8_t) (100 + c.by);
        EXPECT_EQ (picturesDiffer (before.bytes.data(), before.stride, after.bytes.data(), after.stride, 64, 48), c.differs) << c.what;
    }
    // The padding after each row is no part of the picture.
    Picture before (64, 48, 100), after (64, 48, 100);
    // A row has 256 bytes of pixels and 12 of padding; this is byte 267, the last spare byte of
    // the first row.
    after.bytes[(size_t) after.stride - 1] = 7;
    EXPECT_FALSE (picturesDiffer (before.bytes.data(), before.stride, after.bytes.data(), after.stride, 64, 48));
    EXPECT_FALSE (picturesDiffer (nullptr, 0, after.bytes.data(), after.stride, 64, 48));
}
