#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfz
{
/** 16-bit PCM values packed without loss: in blocks of 64 values, each block stored with as few
    bits as its largest magnitude needs (1 to 16). A recorded note spends most of its length
    decaying, and its quiet blocks take a fraction of their 16 bits. Any value reads directly, in
    a few instructions and without allocating (the voices read them on the audio thread). */
class PackedPcm
{
public:
    static constexpr size_t blockValues = 64;

    PackedPcm() = default;
    PackedPcm (const int16_t* values, size_t count);

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    size_t bytes() const { return blockStarts.size() * sizeof (uint32_t) + words.size() * sizeof (uint64_t); }

    /** Value `index` (below size()). */
    int32_t operator[] (size_t index) const noexcept
    {
        const size_t block = index / blockValues;
        const unsigned width = widthOf (block);
        return unpack (words.data() + blockStarts[block], (index % blockValues) * width, width);
    }

    /** The `n` values from `first` on (all below size()) into `out`: the block's width is looked
        up once when they lie in one block. */
    template <int n, typename T>
    void read (size_t first, T* out) const noexcept
    {
        const size_t block = first / blockValues, within = first % blockValues;
        if (within + n > blockValues)
        {
            for (int i = 0; i < n; ++i)
                out[i] = (T) (*this)[first + (size_t) i];
            return;
        }
        const unsigned width = widthOf (block);
        const uint64_t* blockWords = words.data() + blockStarts[block];
        for (int i = 0; i < n; ++i)
            out[i] = (T) unpack (blockWords, (within + (size_t) i) * width, width);
    }

private:
    // A block of 64 values of w bits fills exactly w words, so blocks start on word boundaries
    // and a block's width is the distance to the next block's first word.
    unsigned widthOf (size_t block) const noexcept { return blockStarts[block + 1] - blockStarts[block]; }

    static int32_t unpack (const uint64_t* blockWords, size_t bit, unsigned width) noexcept
    {
        const uint64_t* word = blockWords + bit / 64;
        const auto shift = (unsigned) (bit % 64);
        // The second word holds the value's upper bits when it straddles two words; the
        // packing keeps one spare word at the end so that it can always be read.
        const uint64_t bits = (word[0] >> shift) | ((word[1] << 1) << (63 - shift));
        return (int32_t) ((int64_t) (bits << (64 - width)) >> (64 - width));
    }

    size_t count = 0;
    std::vector<uint32_t> blockStarts; // the first word of each block, and one past the last block
    std::vector<uint64_t> words;
};
} // namespace sfz
