#include "instruments/sfz/SfzPackedPcm.h"

#include <algorithm>

namespace sfz
{
namespace
{
/** Bits that hold every value as a two's complement number (at least 1). */
unsigned packedWidthOf (const int32_t* values, size_t count)
{
    int32_t magnitude = 0; // the largest v, or -v - 1 for negative v: both need the same bits
    for (size_t i = 0; i < count; ++i)
        magnitude = std::max (magnitude, values[i] < 0 ? -values[i] - 1 : values[i]);
    unsigned width = 1;
    while (magnitude > 0)
    {
        ++width;
        magnitude >>= 1;
    }
    return width;
}

int32_t unpack (const uint64_t* blockWords, size_t bit, unsigned width) noexcept
{
    const uint64_t* word = blockWords + bit / 64;
    const auto shift = (unsigned) (bit % 64);
    // The second word holds the value's upper bits when it straddles two words; the packing
    // keeps one spare word at the end so that it can always be read.
    const uint64_t bits = (word[0] >> shift) | ((word[1] << 1) << (63 - shift));
    return (int32_t) ((int64_t) (bits << (64 - width)) >> (64 - width));
}

/** How a block is stored: its values or their residues, and in how many bits. */
struct BlockPlan
{
    bool predicted;
    unsigned width;
};
} // namespace

PackedPcm::PackedPcm (const int16_t* values, size_t valueCount, int channelStride)
    : count (valueCount), stride (std::clamp (channelStride, 1, (int) maxStride))
{
    const auto s = (size_t) stride;
    const auto valueAt = [values] (size_t i, size_t back) { return i >= back ? (int32_t) values[i - back] : 0; };
    // The block's own values, then what the straight line through the two before each misses.
    const auto blockValuesOf = [&] (size_t b, int32_t* plain, int32_t* residues)
    {
        const size_t first = b * blockValues, n = std::min (blockValues, count - first);
        for (size_t i = 0; i < n; ++i)
        {
            plain[i] = values[first + i];
            residues[i] = plain[i] - 2 * valueAt (first + i, s) + valueAt (first + i, 2 * s);
        }
        return n;
    };

    const size_t blockCount = blocks();
    std::vector<BlockPlan> plans (blockCount);
    blockStarts.resize (blockCount + 1);
    anchors.resize (blockCount * 2 * s);
    uint32_t total = 0;
    for (size_t b = 0; b < blockCount; ++b)
    {
        int32_t plain[blockValues], residues[blockValues];
        const size_t n = blockValuesOf (b, plain, residues);
        const unsigned plainWidth = packedWidthOf (plain, n), residueWidth = packedWidthOf (residues, n);
        plans[b] = { residueWidth < plainWidth, std::min (plainWidth, residueWidth) };
        blockStarts[b] = total | (plans[b].predicted ? predictedFlag : 0u);
        total += plans[b].width;
        for (size_t k = 0; k < 2 * s; ++k) // the values 2s .. 1 before the block
            anchors[b * 2 * s + k] = (int16_t) valueAt (b * blockValues, 2 * s - k);
    }
    blockStarts[blockCount] = total;

    words.assign ((size_t) total + 1, 0); // one spare word: see unpack
    for (size_t b = 0; b < blockCount; ++b)
    {
        int32_t plain[blockValues], residues[blockValues];
        const size_t n = blockValuesOf (b, plain, residues);
        const int32_t* stored = plans[b].predicted ? residues : plain;
        const unsigned width = plans[b].width;
        const uint64_t mask = (uint64_t (1) << width) - 1;
        uint64_t* block = words.data() + startOf (b);
        for (size_t i = 0; i < n; ++i)
        {
            const auto v = (uint64_t) (int64_t) stored[i] & mask;
            const size_t bit = i * width;
            block[bit / 64] |= v << (bit % 64);
            if (bit % 64 + width > 64)
                block[bit / 64 + 1] |= v >> (64 - bit % 64);
        }
    }
}

int32_t PackedPcm::operator[] (size_t index) const noexcept
{
    const size_t block = index / blockValues, within = index % blockValues;
    if (! isPredicted (block))
        return unpack (words.data() + startOf (block), within * widthOf (block), widthOf (block));
    int32_t values[blockValues];
    decode (block, values, within + 1);
    return values[within];
}

size_t PackedPcm::decodeBlock (size_t block, float* out) const noexcept
{
    const size_t n = valuesIn (block);
    decode (block, out, n);
    return n;
}

/** The first `n` values of `block`. */
template <typename T>
void PackedPcm::decode (size_t block, T* out, size_t n) const noexcept
{
    const uint64_t* blockWords = words.data() + startOf (block);
    const unsigned width = widthOf (block);
    if (! isPredicted (block))
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = (T) unpack (blockWords, i * width, width);
        return;
    }
    if (stride == 1)
        undoPrediction<1> (block, blockWords, width, out, n);
    else
        undoPrediction<2> (block, blockWords, width, out, n);
}

template <size_t s, typename T>
void PackedPcm::undoPrediction (size_t block, const uint64_t* blockWords, unsigned width, T* out, size_t n) const noexcept
{
    // For each channel, the values 2s and s before the next one of it: the anchors to begin with.
    const int16_t* anchor = anchors.data() + block * 2 * s;
    int32_t back2[s], back1[s];
    for (size_t c = 0; c < s; ++c)
    {
        back2[c] = anchor[c];
        back1[c] = anchor[s + c];
    }
    const auto next = [&] (size_t i, size_t c)
    {
        const int32_t value = unpack (blockWords, i * width, width) + 2 * back1[c] - back2[c];
        back2[c] = back1[c];
        back1[c] = value;
        out[i] = (T) value;
    };
    size_t i = 0;
    for (; i + s <= n; i += s)
        for (size_t c = 0; c < s; ++c)
            next (i + c, c);
    for (size_t c = 0; i < n; ++i, ++c)
        next (i, c);
}
} // namespace sfz
