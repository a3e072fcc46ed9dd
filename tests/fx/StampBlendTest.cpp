/*
 * Checks row blenders, which lay one colour through a row of coverage bytes onto 32-bit pixels,
 * against a reference that works one channel at a time. Seeded random runs of coverage and
 * premultiplied colours feed both sides. A parameterised test runs the table of blenders over
 * short rows at different starting pixels, and a second test blends parts of a whole stamp with
 * its own span per row. Both compare the entire pixel buffer, so a write outside the wanted pixels
 * fails as surely as a wrong colour.
 */
#include "fx/StampBlend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <vector>

namespace
{
struct StampBlendPath
{
    const char* name;
    void (*blend) (const uint8_t*, uint32_t, uint32_t*, int) noexcept;
    bool needsAvx2;
    bool needsAvx512 = false;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct; otherwise failures would show the parameter as raw bytes.
void PrintTo (const StampBlendPath& path, std::ostream* out) { *out << path.name; }

// A row with neither flag set is run on whatever processor the test meets. The Avx512 row leaves
// needsAvx2 false because its own check decides whether it runs.
const StampBlendPath stampBlendPaths[] = {
    { "Scalar", Fx::blendStampRowScalar, false },
    { "Sse2", Fx::blendStampRowSse2, false },
    { "Avx2", Fx::blendStampRowAvx2, true },
    { "Avx512", Fx::blendStampRowAvx512, false, true },
    { "Dispatched", Fx::blendStampRow, false },
};

// The blend written channel by channel: the colour scaled by coverage + 1 (unchanged at full
// coverage), then over the pixel below; zero coverage leaves the pixel alone.
uint32_t stampBlendReference (uint8_t coverage, uint32_t colour, uint32_t below)
{
    if (coverage == 0)
        return below;
    uint32_t source[4], result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const uint32_t channel = (colour >> shift) & 0xFFu;
        // Half coverage 127 on a channel of 200 gives 200 * 128 >> 8 = 100.
        source[shift / 8] = coverage == 255 ? channel : channel * (coverage + 1u) >> 8;
    }
    // Lies between 1 and 256. A scaled alpha of 255 leaves 255 * 1 >> 8 = 0 of the pixel below,
    // and an alpha of 0 keeps it whole. Since a premultiplied channel is at most its alpha, the
    // sums below stay within 255 and cannot carry into the next channel.
    const uint32_t keep = 256u - source[3];
    for (int shift = 0; shift < 32; shift += 8)
        result |= (source[shift / 8] + (((below >> shift) & 0xFFu) * keep >> 8)) << shift;
    return result;
}

// A quarter of the colours are fully clear, a quarter opaque and the rest of random alpha, with no
// colour channel above the alpha.
uint32_t stampBlendPremultiplied (std::mt19937& random)
{
    const uint32_t kind = random() % 4;
    const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256;
    uint32_t colour = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
        colour |= (alpha == 0 ? 0 : random() % (alpha + 1)) << shift;
    return colour;
}

// Runs of clear, full and partial coverage, so that groups of four, eight and sixteen are all
// zero, all full or mixed (some full runs are long, as inside a large circle).
std::vector<uint8_t> stampBlendCoverages (std::mt19937& random, int width)
{
    std::vector<uint8_t> coverage;
    while ((int) coverage.size() < width)
    {
        const uint32_t kind = random() % 3;
        // About a third of the full runs are 16 to 39 pixels long and other runs 1 to 10. A run of
        // 31 or more holds a whole aligned group of sixteen wherever it starts.
        const uint32_t run = kind == 1 && random() % 3 == 0 ? 16 + random() % 24 : 1 + random() % 10;
        for (uint32_t i = 0; i < run; ++i)
            coverage.push_back ((uint8_t) (kind == 0 ? 0 : kind == 1 ? 255 : random() % 256));
    }
    // The last run may overshoot, so the row is cut to exactly the width asked for.
    coverage.resize ((size_t) width);
    return coverage;
}

class StampBlendPaths : public ::testing::TestWithParam<StampBlendPath>
{
};

TEST_P (StampBlendPaths, GiveThePixelsOfTheOnePixelFormula)
{
    const auto& path = GetParam();
    // Running instructions the processor lacks would end the whole test process, so the path is
    // skipped before its first call.
    if (path.needsAvx2 && ! Fx::stampBlendHasAvx2())
        GTEST_SKIP() << "this processor has no AVX2";
    if (path.needsAvx512 && ! Fx::stampBlendHasAvx512())
        GTEST_SKIP() << "this processor has no AVX-512";

    // Seeded afresh in each instance, so the paths all get the same rows and colours.
    std::mt19937 random (20261214);
    constexpr int guard = 8;
    for (int width = 1; width <= 40; ++width)
        for (int offset = 0; offset < 4; ++offset) // rows that start on any pixel of a vector
            for (int trial = 0; trial < 25; ++trial)
            {
                const auto coverage = stampBlendCoverages (random, width);
                const uint32_t colour = stampBlendPremultiplied (random);
                // The pixels before the offset and the eight guard pixels after the row show a
                // vector write that strays past either end.
                std::vector<uint32_t> pixels ((size_t) (offset + width + guard));
                for (auto& p : pixels)
                    p = (uint32_t) random();
                auto expected = pixels;
                for (int x = 0; x < width; ++x)
                    expected[(size_t) (offset + x)] = stampBlendReference (coverage[(size_t) x], colour, pixels[(size_t) (offset + x)]);

                path.blend (coverage.data(), colour, pixels.data() + offset, width);

                for (size_t i = 0; i < pixels.size(); ++i)
                    ASSERT_EQ (pixels[i], expected[i]) << path.name << " width " << width << " offset " << offset
                                                       << " pixel " << (int) i - offset << " colour " << std::hex << colour;
            }
}

TEST (StampBlendRows, BlendEachRowsCoveredSpanWithinTheColumnsAndTouchNothingElse)
{
    // A stamp of random coverage with its own spans per row (some rows empty), blended part by
    // part into a larger picture: every pixel in a part's rows and columns and its row's span
    // gets the one pixel formula, every other pixel stays as it was.
    std::mt19937 random (20261216);
    constexpr int side = 37, width = 64, height = 48, atX = 9, atY = 5;
    std::vector<uint8_t> coverage ((size_t) (side * side)), first ((size_t) side), end ((size_t) side);
    for (int r = 0; r < side; ++r)
    {
        const auto row = stampBlendCoverages (random, side);
        std::copy (row.begin(), row.end(), coverage.begin() + r * side);
        const int a = (int) (random() % side), b = (int) (random() % (side + 1));
        // Spans are half open: the end may equal the side, 37, which still fits a byte.
        first[(size_t) r] = (uint8_t) std::min (a, b);
        end[(size_t) r] = (uint8_t) (r % 7 == 3 ? std::min (a, b) : std::max (a, b)); // every seventh row empty
    }
    const struct
    {
        int row0, rows, column0, column1;
    } parts[] = { { 0, side, 0, side }, { 3, 10, 5, 30 }, { 20, 17, 0, 16 }, { 36, 1, 17, 18 }, { 10, 5, 12, 12 } };
    for (const auto& part : parts)
    {
        const uint32_t colour = stampBlendPremultiplied (random);
        std::vector<uint32_t> pixels ((size_t) (width * height));
        for (auto& p : pixels)
            p = (uint32_t) random();
        auto expected = pixels;
        // The pixels to change are those where the part's columns and the row's own span overlap.
        // Columns count from the stamp's left edge.
        for (int r = part.row0; r < part.row0 + part.rows; ++r)
            for (int c = std::max (part.column0, (int) first[(size_t) r]); c < std::min (part.column1, (int) end[(size_t) r]); ++c)
            {
                auto& p = expected[(size_t) ((atY + r) * width + atX + c)];
                p = stampBlendReference (coverage[(size_t) (r * side + c)], colour, p);
            }

        Fx::StampRows rows;
        // The three row pointers move down to the part's first row but not across, because the
        // columns are still counted from the stamp's left edge. The destination below, in
        // contrast, points at the part's first column.
        rows.coverage = coverage.data() + part.row0 * side;
        rows.rowFirst = first.data() + part.row0;
        rows.rowEnd = end.data() + part.row0;
        rows.side = side;
        rows.rows = part.rows;
        rows.columnFrom = part.column0;
        rows.columnTo = part.column1;
        Fx::blendStampRows (rows, colour, pixels.data() + (atY + part.row0) * width + atX + part.column0, width);

        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ (pixels[i], expected[i]) << "part from row " << part.row0 << ", pixel " << (int) i % width << ", " << (int) i / width;
    }
}

// Names the instances after the table entries instead of by index; googletest accepts only
// letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P (StampBlend, StampBlendPaths, ::testing::ValuesIn (stampBlendPaths),
                          [] (const auto& instance) { return std::string (instance.param.name); });
} // namespace
