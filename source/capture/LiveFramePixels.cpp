#include "capture/LiveFramePixels.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// 255 / alpha in 16.16 fixed point, so a pixel costs three multiplies instead of three divisions.
const std::array<uint32_t, 256>& reciprocals()
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t {};
        for (uint32_t a = 1; a < 256; ++a)
            t[a] = (255u * 65536u + a / 2) / a;
        return t;
    }();
    return table;
}
} // namespace

namespace livepixels
{
int cropRows (int topCrop, double scale, int evenHeight)
{
    if (topCrop < 1)
        return 0;
    const double s = scale > 0.0 ? scale : 1.0;
    int rows = (int) ((double) topCrop * s + 0.5);
    rows = std::min (std::max (rows, 0), std::max (evenHeight - 2, 0));
    return rows & ~1;
}

void copyRows (const uint8_t* source, int sourceStride, uint8_t* destination, int destinationStride, int width,
               int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy (destination + (size_t) y * (size_t) destinationStride, source + (size_t) y * (size_t) sourceStride,
                     (size_t) width * 4);
}

void copyRowsUnpremultiplied (const uint8_t* source, int sourceStride, uint8_t* destination, int destinationStride,
                              int width, int height)
{
    const auto& inv = reciprocals();
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* s = source + (size_t) y * (size_t) sourceStride;
        uint8_t* d = destination + (size_t) y * (size_t) destinationStride;
        for (int x = 0; x < width; ++x, s += 4, d += 4)
        {
            const uint32_t a = s[3];
            if (a == 255)
            {
                std::memcpy (d, s, 4);
                continue;
            }
            const uint32_t r = inv[a];
            d[0] = (uint8_t) std::min<uint32_t> (255u, (s[0] * r + 32768u) >> 16);
            d[1] = (uint8_t) std::min<uint32_t> (255u, (s[1] * r + 32768u) >> 16);
            d[2] = (uint8_t) std::min<uint32_t> (255u, (s[2] * r + 32768u) >> 16);
            d[3] = (uint8_t) a;
        }
    }
}
} // namespace livepixels
