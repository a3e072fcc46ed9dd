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

// The same kernel in whole numbers, each pass's sum divided as the blur divides it (a multiply by
// 2^32 / (r + 1)^2 rounded down, then a rounded shift), so any difference at all is a fault of
// the fast paths: the tiles of rows, their transposition, the runs and strips near content.
std::vector<juce::uint8> exactBlur (const std::vector<juce::uint8>& in, int w, int h, int stride, int r)
{
    const juce::uint64 multiplier = (1ull << 32) / ((juce::uint64) (r + 1) * (juce::uint64) (r + 1));
    auto divide = [multiplier] (juce::uint64 sum) { return (juce::uint8) ((sum * multiplier + (1ull << 31)) >> 32); };
    auto rows = in, out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            juce::uint64 sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += (juce::uint64) (r + 1 - std::abs (i)) * in[(size_t) (y * stride + juce::jlimit (0, w - 1, x + i))];
            rows[(size_t) (y * stride + x)] = divide (sum);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            juce::uint64 sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += (juce::uint64) (r + 1 - std::abs (i)) * rows[(size_t) (juce::jlimit (0, h - 1, y + i) * stride + x)];
            out[(size_t) (y * stride + x)] = divide (sum);
        }
    return out;
}

TEST (StackBlur, GivesExactlyTheIntegerKernelsResult)
{
    // Widths on both sides of multiples of sixteen, heights leaving a short last group of rows,
    // padded strides, and masks both full and sparse (spots near edges and far apart).
    struct Case { int w, h, stride, r; bool sparse; };
    const Case cases[] = { { 16, 16, 16, 3, false }, { 47, 33, 53, 5, false }, { 129, 18, 131, 9, false },
                           { 15, 40, 15, 2, false }, { 200, 50, 208, 12, true }, { 97, 70, 100, 30, true },
                           { 64, 17, 80, 1, true }, { 300, 31, 301, 4, true } };

    std::mt19937 rng (25);
    for (const auto& c : cases)
    {
        std::vector<juce::uint8> input ((size_t) (c.stride * c.h), 0);
        if (c.sparse)
            for (int spot = 0; spot < 6; ++spot)
            {
                const int x0 = (int) (rng() % (unsigned) c.w), y0 = (int) (rng() % (unsigned) c.h), size = 1 + (int) (rng() % 9u);
                for (int y = y0; y < juce::jmin (c.h, y0 + size); ++y)
                    for (int x = x0; x < juce::jmin (c.w, x0 + size); ++x)
                        input[(size_t) (y * c.stride + x)] = (juce::uint8) (1 + rng() % 255u);
            }
        else
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    input[(size_t) (y * c.stride + x)] = (juce::uint8) rng();

        auto blurred = input;
        stackBlur (blurred.data(), c.w, c.h, c.stride, c.r);
        EXPECT_TRUE (blurred == exactBlur (input, c.w, c.h, c.stride, c.r))
            << c.w << "x" << c.h << " stride " << c.stride << " radius " << c.r;
    }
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
