#include "fx/GlowUpsample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// The 3:1 bilinear doubling written out pixel by pixel: the weights of the four input pixels
// nearest each output pixel, edges repeated.
juce::uint8 upsampleReferenceChannel (const juce::Image::BitmapData& in, int ox, int oy, int k)
{
    const int x = ox / 2, y = oy / 2;
    const int nx = juce::jlimit (0, in.width - 1, ox % 2 == 0 ? x - 1 : x + 1);
    const int ny = juce::jlimit (0, in.height - 1, oy % 2 == 0 ? y - 1 : y + 1);
    auto at = [&in, k] (int px, int py) { return (int) in.getPixelPointer (px, py)[k]; };
    const int sum = 9 * at (x, y) + 3 * at (nx, y) + 3 * at (x, ny) + at (nx, ny);
    return (juce::uint8) ((sum + 8) >> 4);
}

TEST (GlowUpsample, EveryPixelIsTheWeightedSumOfItsFourNeighbours)
{
    std::mt19937 random (17);
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 1, 5 }, { 7, 1 }, { 2, 2 }, { 13, 9 }, { 64, 3 }, { 37, 41 } };
    for (const auto& [w, h] : sizes)
    {
        juce::Image low (juce::Image::ARGB, w, h, false);
        {
            // Premultiplied pixels with every channel at most alpha, the extremes included.
            juce::Image::BitmapData data (low, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const int a = (x + y) % 5 == 0 ? 255 : (int) (random() % 256);
                    auto* p = data.getPixelPointer (x, y);
                    for (int k = 0; k < 4; ++k)
                        p[k] = (juce::uint8) (a == 0 ? 0 : (int) (random() % (unsigned) (a + 1)));
                    p[3] = (juce::uint8) a;
                }
        }
        juce::Image out (juce::Image::ARGB, 2 * w, 2 * h, true);
        upsampleGlowTwice (low, out);

        const juce::Image::BitmapData in (low, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData result (out, juce::Image::BitmapData::readOnly);
        int wrong = 0;
        for (int oy = 0; oy < 2 * h; ++oy)
            for (int ox = 0; ox < 2 * w; ++ox)
                for (int k = 0; k < 4; ++k)
                    wrong += result.getPixelPointer (ox, oy)[k] != upsampleReferenceChannel (in, ox, oy, k) ? 1 : 0;
        EXPECT_EQ (wrong, 0) << w << " x " << h;
    }
}
} // namespace

namespace
{
// Placed at an offset in a larger image, partly past its edges, the doubled image must give the
// same pixels as doubled on its own, and leave the rest of the image as it was.
TEST (GlowUpsample, PlacedInALargerImageWritesOnlyItsVisiblePart)
{
    std::mt19937 random (5);
    juce::Image low (juce::Image::ARGB, 9, 7, false);
    {
        juce::Image::BitmapData data (low, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
            {
                const int a = (int) (random() % 256);
                auto* p = data.getPixelPointer (x, y);
                for (int k = 0; k < 3; ++k)
                    p[k] = (juce::uint8) (random() % (unsigned) (a + 1));
                p[3] = (juce::uint8) a;
            }
    }
    juce::Image whole (juce::Image::ARGB, 18, 14, true);
    upsampleGlowTwice (low, whole);

    auto rawAt = [] (const juce::Image& image, int x, int y)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return *reinterpret_cast<const juce::uint32*> (data.getPixelPointer (x, y));
    };
    constexpr juce::uint32 untouched = 0x40302010; // a premultiplied pixel the halo never gives here
    const juce::Point<int> offsets[] = { { 1, 1 }, { -5, 4 }, { 8, -3 }, { -2, -6 }, { 12, 9 }, { -30, 0 } };
    for (const auto& at : offsets)
    {
        juce::Image target (juce::Image::ARGB, 20, 15, false);
        {
            juce::Image::BitmapData data (target, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 20; ++x)
                    *reinterpret_cast<juce::uint32*> (data.getPixelPointer (x, y)) = untouched;
        }
        upsampleGlowTwiceAt (low, target, at);
        int wrong = 0, written = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
            {
                const bool inside = whole.getBounds().contains (x - at.x, y - at.y);
                const auto expected = inside ? rawAt (whole, x - at.x, y - at.y) : untouched;
                wrong += rawAt (target, x, y) != expected ? 1 : 0;
                written += inside ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0) << at.x << ", " << at.y;
        if (at == juce::Point<int> (1, 1))
        {
            EXPECT_EQ (written, 18 * 14) << "wholly inside";
        }
    }
}
} // namespace

namespace
{
// Any span of any row made on its own (as a clipped blend makes them) must be the same pixels as
// the whole doubled image has there: spans that start or end on odd columns, at the edges, and
// a single pixel.
TEST (GlowUpsample, SpansOfRowsMatchTheWholeDoubledImage)
{
    std::mt19937 random (11);
    for (const auto& [w, h] : { std::pair { 1, 1 }, std::pair { 3, 2 }, std::pair { 29, 6 } })
    {
        juce::Image low (juce::Image::ARGB, w, h, false);
        {
            juce::Image::BitmapData data (low, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const int a = (int) (random() % 256);
                    auto* p = data.getPixelPointer (x, y);
                    for (int k = 0; k < 3; ++k)
                        p[k] = (juce::uint8) (random() % (unsigned) (a + 1));
                    p[3] = (juce::uint8) a;
                }
        }
        juce::Image whole (juce::Image::ARGB, 2 * w, 2 * h, true);
        upsampleGlowTwice (low, whole);
        const juce::Image::BitmapData expected (whole, juce::Image::BitmapData::readOnly);

        GlowUpsampleRows rows (low);
        int wrong = 0, spans = 0;
        for (int row = 0; row < 2 * h; ++row)
            for (int start = 0; start < 2 * w; ++start)
                for (int end = start + 1; end <= 2 * w; end += 3)
                {
                    std::vector<juce::uint32> made ((size_t) (end - start), 0xdeadbeefu);
                    rows.makeSpan (row, start, end, made.data());
                    wrong += std::memcmp (made.data(), expected.getPixelPointer (start, row), made.size() * 4) != 0 ? 1 : 0;
                    ++spans;
                }
        EXPECT_EQ (wrong, 0) << w << " x " << h << ", " << spans << " spans";
    }
}
} // namespace
