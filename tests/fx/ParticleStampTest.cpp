#include "fx/ParticleStamp.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
/** One pixel the plain way: each channel of the colour scaled by (coverage + 1) / 256, then
    source-over (below scaled by 256 - alpha over 256). */
std::uint32_t particleStampPixel (std::uint32_t below, std::uint32_t source, unsigned coverage)
{
    if (coverage == 0)
        return below;
    std::uint32_t out = 0, s[4], d[4];
    for (int k = 0; k < 4; ++k)
    {
        s[k] = (((source >> (8 * k)) & 0xFFu) * (coverage + 1)) >> 8;
        d[k] = (below >> (8 * k)) & 0xFFu;
    }
    const std::uint32_t keep = 256u - s[3];
    for (int k = 0; k < 4; ++k)
        out |= (s[k] + ((d[k] * keep) >> 8)) << (8 * k);
    return out;
}

std::uint32_t particleStampPremultiplied (std::mt19937& random, unsigned alpha)
{
    std::uint32_t p = alpha << 24;
    for (int k = 0; k < 3; ++k)
        p |= ((std::uint32_t) (random() % 256) * alpha / 255u) << (8 * k);
    return p;
}
} // namespace

// Eight at a time, four at a time and the rest one by one all give the plain result: widths on
// either side of the steps, coverages clear, full, partial and in runs of zeros, colours from
// clear to opaque over rows from clear to opaque.
TEST (ParticleStamp, EveryPathGivesThePlainBlend)
{
    std::mt19937 random (5u);
    for (int width = 1; width <= 41; ++width)
        for (const unsigned alpha : { 0u, 1u, 89u, 200u, 255u })
        {
            std::vector<std::uint8_t> coverage ((size_t) width);
            std::vector<std::uint32_t> below ((size_t) width), want ((size_t) width);
            const auto source = particleStampPremultiplied (random, alpha);
            for (int x = 0; x < width; ++x)
            {
                const int kind = (x / 3 + width) % 5;
                coverage[(size_t) x] = (std::uint8_t) (kind == 0 ? 0 : kind == 1 ? 255 : random() % 256);
                below[(size_t) x] = particleStampPremultiplied (random, (unsigned) (x % 4 == 0 ? 255 : random() % 256));
                want[(size_t) x] = particleStampPixel (below[(size_t) x], source, coverage[(size_t) x]);
            }
            for (const bool wide : { true, false })
            {
                auto row = below;
                Fx::stampParticleRow (coverage.data(), row.data(), width, source, wide);
                EXPECT_EQ (row, want) << "width " << width << ", alpha " << alpha << (wide ? ", wide" : ", four at a time");
            }
        }
}
