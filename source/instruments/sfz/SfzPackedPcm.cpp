#include "instruments/sfz/SfzPackedPcm.h"

#include <algorithm>

namespace sfz
{
namespace
{
/** Bits that hold every value of the block as a two's complement number (at least 1). */
unsigned packedWidthOf (const int16_t* values, size_t count)
{
    int magnitude = 0; // the largest v, or -v - 1 for negative v: both need the same bits
    for (size_t i = 0; i < count; ++i)
        magnitude = std::max (magnitude, values[i] < 0 ? -(int) values[i] - 1 : (int) values[i]);
    unsigned width = 1;
    while (magnitude > 0)
    {
        ++width;
        magnitude >>= 1;
    }
    return width;
}
} // namespace

PackedPcm::PackedPcm (const int16_t* values, size_t valueCount) : count (valueCount)
{
    const size_t blocks = (count + blockValues - 1) / blockValues;
    blockStarts.resize (blocks + 1);
    uint32_t total = 0;
    for (size_t b = 0; b < blocks; ++b)
    {
        blockStarts[b] = total;
        const size_t first = b * blockValues;
        total += packedWidthOf (values + first, std::min (blockValues, count - first));
    }
    blockStarts[blocks] = total;

    words.assign ((size_t) total + 1, 0); // one spare word: see operator[]
    for (size_t b = 0; b < blocks; ++b)
    {
        const unsigned width = blockStarts[b + 1] - blockStarts[b];
        const uint64_t mask = (uint64_t (1) << width) - 1;
        uint64_t* block = words.data() + blockStarts[b];
        const size_t first = b * blockValues, n = std::min (blockValues, count - first);
        for (size_t i = 0; i < n; ++i)
        {
            const auto v = (uint64_t) (int64_t) values[first + i] & mask;
            const size_t bit = i * width;
            block[bit / 64] |= v << (bit % 64);
            if (bit % 64 + width > 64)
                block[bit / 64 + 1] |= v >> (64 - bit % 64);
        }
    }
}
} // namespace sfz
