#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfz
{
/** 16-bit PCM values packed without loss, in blocks of 64 values, each block stored with as few
    bits as it needs (at most 16). A block holds either the values themselves or, when that takes
    fewer bits, what is left of each value after predicting it from the two before it on its
    channel (x[i] - 2 x[i-1] + x[i-2], the prediction a straight line through them makes): a
    recorded note is smooth, and what the line misses is a few bits where the values take 12 or
    more. Each block carries the two values per channel before it, so any block decodes on its
    own, in a few instructions a value and without allocating (the voices decode them on the
    audio thread). */
class PackedPcm
{
public:
    static constexpr size_t blockValues = 64;

    PackedPcm() = default;
    /** `stride` is the distance between neighbours on one channel: the channel count (1 or 2) of
        interleaved frames. */
    PackedPcm (const int16_t* values, size_t count, int stride = 1);

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    size_t blocks() const { return (count + blockValues - 1) / blockValues; }
    size_t bytes() const
    {
        return blockStarts.size() * sizeof (uint32_t) + words.size() * sizeof (uint64_t) + anchors.size() * sizeof (int16_t);
    }

    /** Value `index` (below size()): decodes its block up to it. For reads here and there (a
        loop's seam); a voice moving through the sample decodes whole blocks. */
    int32_t operator[] (size_t index) const noexcept;

    /** The values of `block` (below blocks()) into `out`, which has room for blockValues, as
        floats holding the integers exactly. Returns how many there are (fewer in the last block). */
    size_t decodeBlock (size_t block, float* out) const noexcept;

private:
    static constexpr uint32_t predictedFlag = 0x80000000u; // in blockStarts: the block holds residues
    static constexpr size_t maxStride = 2;

    // A block of 64 values of w bits fills exactly w words, so blocks start on word boundaries
    // and a block's width is the distance to the next block's first word.
    uint32_t startOf (size_t block) const noexcept { return blockStarts[block] & ~predictedFlag; }
    unsigned widthOf (size_t block) const noexcept { return startOf (block + 1) - startOf (block); }
    bool isPredicted (size_t block) const noexcept { return (blockStarts[block] & predictedFlag) != 0; }
    size_t valuesIn (size_t block) const noexcept
    {
        return block + 1 < blocks() ? blockValues : count - block * blockValues;
    }

    template <typename T>
    void decode (size_t block, T* out, size_t n) const noexcept;
    template <size_t s, typename T>
    void undoPrediction (size_t block, const uint64_t* blockWords, unsigned width, T* out, size_t n) const noexcept;

    size_t count = 0;
    int stride = 1;
    std::vector<uint32_t> blockStarts; // the first word of each block (and predictedFlag), and one past the last
    std::vector<uint64_t> words;
    std::vector<int16_t> anchors; // for each block, the 2 * stride values before it (0 before the first)
};
} // namespace sfz
