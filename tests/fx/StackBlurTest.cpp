#include "fx/StackBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// The stack blur's kernel written out: weights r + 1 - |i| along rows, then along columns,
// edges repeated, each pass divided by (r + 1)^2 and rounded.
std::vector<juce::uint8> referenceBlur (const std::vector<juce::uint8>& in, int w, int h, int r)
{
    const double norm = (double) (r + 1) * (double) (r + 1);
    std::vector<juce::uint8> rows (in.size()), out (in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += (r + 1 - std::abs (i)) * in[(size_t) (y * w + juce::jlimit (0, w - 1, x + i))];
            rows[(size_t) (y * w + x)] = (juce::uint8) std::lround (sum / norm);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += (r + 1 - std::abs (i)) * rows[(size_t) (juce::jlimit (0, h - 1, y + i) * w + x)];
            out[(size_t) (y * w + x)] = (juce::uint8) std::lround (sum / norm);
        }
    return out;
}

// The largest difference between the stack blur of `input` and the reference kernel's.
int worstDifferenceFromReference (const std::vector<juce::uint8>& input, int w, int h, int r)
{
    auto blurred = input;
    stackBlur (blurred.data(), w, h, w, r);
    const auto expected = referenceBlur (input, w, h, r);
    int worst = 0;
    for (size_t i = 0; i < input.size(); ++i)
        worst = juce::jmax (worst, std::abs ((int) blurred[i] - (int) expected[i]));
    return worst;
}

std::vector<juce::uint8> randomPixels (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> pick (0, 255);
    std::vector<juce::uint8> v ((size_t) count);
    for (auto& p : v)
        p = (juce::uint8) (pick (rng) > 200 ? 255 : pick (rng) / 4);
    return v;
}

TEST (StackBlur, MatchesTheTriangularKernelWithRepeatedEdges)
{
    struct Case { int w, h, r; };
    const Case cases[] = { { 40, 30, 1 }, { 40, 30, 2 }, { 64, 48, 7 }, { 97, 61, 17 }, { 50, 50, 40 },
                           { 7, 5, 10 }, { 1, 20, 3 }, { 20, 1, 3 }, { 300, 8, 120 } };

    for (const auto& c : cases)
    {
        const auto input = randomPixels (c.w * c.h, (unsigned) (c.w * 131 + c.r));
        EXPECT_LE (worstDifferenceFromReference (input, c.w, c.h, c.r), 1) << c.w << "x" << c.h << " radius " << c.r;
    }
}

// Glow masks are mostly empty, and the blur works only near what is drawn; the result must not
// depend on where the drawing lies: in the middle, against an edge or a corner, in two far-apart
// spots, or in rows that do not fill the last group of sixteen.
TEST (StackBlur, SparseMasksBlurAsTheWholeImageWould)
{
    struct Spot { int x, y, size; };
    struct Case { int w, h, r; std::vector<Spot> spots; };
    const Case cases[] = {
        { 64, 48, 5, { { 30, 20, 3 } } },
        { 64, 48, 9, { { 0, 10, 4 } } },
        { 64, 48, 9, { { 60, 44, 4 } } },
        { 120, 70, 20, { { 5, 3, 1 }, { 110, 60, 2 } } },
        { 200, 37, 3, { { 100, 35, 2 } } },
        { 50, 1, 4, { { 25, 0, 1 } } },
        { 1, 50, 4, { { 0, 25, 1 } } },
        // Several spots along the same rows, some just further apart than two radii, and columns
        // of content at different heights.
        { 300, 20, 4, { { 10, 5, 2 }, { 22, 6, 1 }, { 34, 6, 1 }, { 150, 8, 3 }, { 297, 2, 3 } } },
        { 260, 90, 6, { { 3, 80, 2 }, { 70, 2, 2 }, { 140, 45, 4 }, { 200, 88, 2 }, { 214, 88, 1 } } },
    };

    for (const auto& c : cases)
    {
        std::vector<juce::uint8> input ((size_t) (c.w * c.h), 0);
        for (const auto& spot : c.spots)
            for (int y = spot.y; y < juce::jmin (c.h, spot.y + spot.size); ++y)
                for (int x = spot.x; x < juce::jmin (c.w, spot.x + spot.size); ++x)
                    input[(size_t) (y * c.w + x)] = (juce::uint8) (200 + x % 50);

        EXPECT_LE (worstDifferenceFromReference (input, c.w, c.h, c.r), 1) << c.w << "x" << c.h << " radius " << c.r;
    }

    std::vector<juce::uint8> empty (64 * 20, 0);
    stackBlur (empty.data(), 64, 20, 64, 6);
    EXPECT_EQ (std::count (empty.begin(), empty.end(), 0), (long) empty.size());
}

TEST (StackBlur, KeepsFlatAreasAndRespectsTheStride)
{
    // A padded block: the blur must touch only the first `width` bytes of each row.
    const int w = 33, h = 21, stride = 40;
    std::vector<juce::uint8> pixels ((size_t) (stride * h), 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[(size_t) (y * stride + x)] = 255;

    for (int radius : { 1, 9, 200, 5000 })
    {
        stackBlur (pixels.data(), w, h, stride, radius);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
                ASSERT_EQ (pixels[(size_t) (y * stride + x)], 255) << "radius " << radius;
            for (int x = w; x < stride; ++x)
                ASSERT_EQ (pixels[(size_t) (y * stride + x)], 7);
        }
    }
}

TEST (StackBlur, SpreadsAPointSymmetrically)
{
    juce::Image image (juce::Image::SingleChannel, 41, 41, true);
    image.setPixelAt (20, 20, juce::Colours::white);
    stackBlur (image, 6);

    EXPECT_GT (image.getPixelAt (20, 20).getAlpha(), image.getPixelAt (23, 20).getAlpha());
    EXPECT_GT (image.getPixelAt (26, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (27, 20).getAlpha(), 0) << "nothing beyond the radius";
    for (int d = 1; d <= 6; ++d)
    {
        EXPECT_EQ (image.getPixelAt (20 + d, 20).getAlpha(), image.getPixelAt (20 - d, 20).getAlpha());
        EXPECT_EQ (image.getPixelAt (20, 20 + d).getAlpha(), image.getPixelAt (20 + d, 20).getAlpha());
    }
}

TEST (StackBlur, LeavesOtherFormatsAndZeroRadiiAlone)
{
    juce::Image argb (juce::Image::ARGB, 10, 10, true);
    argb.setPixelAt (5, 5, juce::Colours::white);
    stackBlur (argb, 3);
    EXPECT_EQ (argb.getPixelAt (6, 5).getAlpha(), 0);

    juce::Image mask (juce::Image::SingleChannel, 10, 10, true);
    mask.setPixelAt (5, 5, juce::Colours::white);
    stackBlur (mask, 0);
    stackBlur (mask, -4);
    EXPECT_EQ (mask.getPixelAt (6, 5).getAlpha(), 0);
    EXPECT_EQ (mask.getPixelAt (5, 5).getAlpha(), 255);

    juce::Image empty;
    stackBlur (empty, 3);
    stackBlur (nullptr, 10, 10, 10, 3);
}
} // namespace
