/*
 * Prepares rows of 4-byte pixels: it works out how many rows to cut from the top, then copies the
 * rest as they are or with premultiplied colours made straight. Strides are in bytes, so padded
 * rows work. The only shared state is a look-up table built on first use.
 */
#include "capture/LiveFramePixels.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// min(colour * 255 / alpha, 255), rounded, for every alpha and colour (64 KB): three look-ups a
// pixel instead of three divisions. Alpha 0 gives black.
const std::array<uint8_t, 65536>& straightTable()
{
    static const auto table = []
    {
        std::array<uint8_t, 65536> t {};
        // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives 16384 / 128 = 128. A colour
        // above its alpha is capped at 255.
        for (uint32_t a = 1; a < 256; ++a)
            for (uint32_t c = 0; c < 256; ++c)
                t[(a << 8) | c] = (uint8_t) std::min<uint32_t> (255u, (c * 255u + a / 2) / a);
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
    // For a crop of 31 at scale 1.5, 46.5 rounds to 47 and the mask makes it 46. An evenHeight of
    // 2 or more keeps at least two rows.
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
    const uint8_t* table = straightTable().data();
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* s = source + (size_t) y * (size_t) sourceStride;
        uint8_t* d = destination + (size_t) y * (size_t) destinationStride;
        for (int x = 0; x < width; ++x, s += 4, d += 4)
        {
            // Alpha selects a run of 256 entries, which the three colour bytes then index.
            const uint8_t* row = table + ((size_t) s[3] << 8);
            d[0] = row[s[0]];
            d[1] = row[s[1]];
            d[2] = row[s[2]];
            d[3] = s[3];
        }
    }
}
} // namespace livepixels
