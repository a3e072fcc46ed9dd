#include "fx/StampBlend.h"

#include "fx/WideVectors.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define HARMOLUX_STAMP_AVX2 1
#endif

namespace Fx
{
namespace
{
// Two channels per multiply: red and blue in one word, alpha and green in the other.
__attribute__ ((always_inline)) inline void blendStampPixelsOneByOne (const uint8_t* coverage, uint32_t source, uint32_t* pixels, int width) noexcept
{
    for (int x = 0; x < width; ++x)
    {
        const uint32_t c = coverage[x];
        if (c == 0)
            continue;
        uint32_t s = source;
        if (c != 255)
            s = ((((source & 0x00FF00FFu) * (c + 1)) >> 8) & 0x00FF00FFu)
                | ((((source >> 8) & 0x00FF00FFu) * (c + 1)) & 0xFF00FF00u);
        const uint32_t keep = 256u - (s >> 24);
        const uint32_t d = pixels[x];
        pixels[x] = s + ((((d & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu) + ((((d >> 8) & 0x00FF00FFu) * keep) & 0xFF00FF00u);
    }
}

#if defined(__SSE2__)
// Four pixels at a time in 16-bit lanes, the same integer arithmetic as one by one: coverage 255
// scales by 256 (the colour unchanged) and coverage 0 by 1 (nothing, as no channel passes 255),
// and packing cannot saturate as no channel sum passes 255. Returns how many pixels it did.
__attribute__ ((always_inline)) inline int blendStampPixelsByFour (const uint8_t* coverage, uint32_t source, uint32_t* pixels, int width) noexcept
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16 (1), full = _mm_set1_epi16 (256);
    const __m128i sourceLanes = _mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) source), zero);
    const __m128i source16 = _mm_unpacklo_epi64 (sourceLanes, sourceLanes);
    int x = 0;
    for (; x + 4 <= width; x += 4)
    {
        uint32_t fourCoverages;
        std::memcpy (&fourCoverages, coverage + x, sizeof (fourCoverages));
        if (fourCoverages == 0)
            continue;
        const __m128i c16 = _mm_add_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) fourCoverages), zero), one);
        const __m128i pairs = _mm_unpacklo_epi16 (c16, c16);
        const __m128i c01 = _mm_unpacklo_epi32 (pairs, pairs), c23 = _mm_unpackhi_epi32 (pairs, pairs);
        const __m128i s01 = _mm_srli_epi16 (_mm_mullo_epi16 (source16, c01), 8);
        const __m128i s23 = _mm_srli_epi16 (_mm_mullo_epi16 (source16, c23), 8);
        const __m128i keep01 = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s01, 0xFF), 0xFF));
        const __m128i keep23 = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s23, 0xFF), 0xFF));
        auto* dst = reinterpret_cast<__m128i*> (pixels + x);
        const __m128i d = _mm_loadu_si128 (dst);
        const __m128i d01 = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), keep01), 8);
        const __m128i d23 = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), keep23), 8);
        _mm_storeu_si128 (dst, _mm_packus_epi16 (_mm_add_epi16 (s01, d01), _mm_add_epi16 (s23, d23)));
    }
    return x;
}
#endif

#if HARMOLUX_STAMP_AVX2
// The four-pixel step twice over in 256-bit registers. The byte unpacks and the pack work within
// each 128-bit half (pixels 0-3 and 4-7), so the coverages are spread to match: the first
// unpack holds pixels 0, 1 | 4, 5 and the second 2, 3 | 6, 7, each pixel's coverage in its four
// channel lanes. Returns how many pixels it did.
__attribute__ ((target ("avx2"), always_inline)) inline int blendStampPixelsByEight (const uint8_t* coverage, uint32_t source, uint32_t* pixels, int width) noexcept
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16 (1), full = _mm256_set1_epi16 (256);
    const __m256i source16 = _mm256_cvtepu8_epi16 (_mm_set1_epi32 ((int) source));
    // Byte picks (0x80 gives zero) from the eight coverages, repeated in both halves.
    const __m256i spreadFirst = _mm256_setr_epi8 (0, -128, 0, -128, 0, -128, 0, -128, 1, -128, 1, -128, 1, -128, 1, -128,
                                                  4, -128, 4, -128, 4, -128, 4, -128, 5, -128, 5, -128, 5, -128, 5, -128);
    const __m256i spreadSecond = _mm256_setr_epi8 (2, -128, 2, -128, 2, -128, 2, -128, 3, -128, 3, -128, 3, -128, 3, -128,
                                                   6, -128, 6, -128, 6, -128, 6, -128, 7, -128, 7, -128, 7, -128, 7, -128);
    // At full coverage the source is the colour itself: only the pixels below are scaled.
    const __m256i keepFull = _mm256_set1_epi16 ((short) (256 - (source >> 24)));
    int x = 0;
    for (; x + 8 <= width; x += 8)
    {
        uint64_t eightCoverages;
        std::memcpy (&eightCoverages, coverage + x, sizeof (eightCoverages));
        if (eightCoverages == 0)
            continue;
        if (eightCoverages == ~(uint64_t) 0)
        {
            auto* dst = reinterpret_cast<__m256i*> (pixels + x);
            const __m256i d = _mm256_loadu_si256 (dst);
            const __m256i lo = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), keepFull), 8);
            const __m256i hi = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), keepFull), 8);
            _mm256_storeu_si256 (dst, _mm256_packus_epi16 (_mm256_add_epi16 (source16, lo), _mm256_add_epi16 (source16, hi)));
            continue;
        }
        const __m256i c8 = _mm256_set1_epi64x ((long long) eightCoverages);
        const __m256i cFirst = _mm256_add_epi16 (_mm256_shuffle_epi8 (c8, spreadFirst), one);
        const __m256i cSecond = _mm256_add_epi16 (_mm256_shuffle_epi8 (c8, spreadSecond), one);
        const __m256i sFirst = _mm256_srli_epi16 (_mm256_mullo_epi16 (source16, cFirst), 8);
        const __m256i sSecond = _mm256_srli_epi16 (_mm256_mullo_epi16 (source16, cSecond), 8);
        const __m256i keepFirst = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (sFirst, 0xFF), 0xFF));
        const __m256i keepSecond = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (sSecond, 0xFF), 0xFF));
        auto* dst = reinterpret_cast<__m256i*> (pixels + x);
        const __m256i d = _mm256_loadu_si256 (dst);
        const __m256i dFirst = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), keepFirst), 8);
        const __m256i dSecond = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), keepSecond), 8);
        _mm256_storeu_si256 (dst, _mm256_packus_epi16 (_mm256_add_epi16 (sFirst, dFirst), _mm256_add_epi16 (sSecond, dSecond)));
    }
    return x;
}

// Sixteen pixels at a time in 512-bit registers, the eight-pixel step's arithmetic in four
// 128-bit lanes (pixels 4k .. 4k + 3 in lane k); the row's last pixels are one more step with
// the pixels past its end masked off (their coverage reads as zero, and they are neither read
// nor written), so a short row costs one or two steps instead of a step of each width.
alignas (64) constexpr int8_t spreadFirst512[64] = {
    0, -128, 0, -128, 0, -128, 0, -128, 1, -128, 1, -128, 1, -128, 1, -128,
    4, -128, 4, -128, 4, -128, 4, -128, 5, -128, 5, -128, 5, -128, 5, -128,
    8, -128, 8, -128, 8, -128, 8, -128, 9, -128, 9, -128, 9, -128, 9, -128,
    12, -128, 12, -128, 12, -128, 12, -128, 13, -128, 13, -128, 13, -128, 13, -128 };
alignas (64) constexpr int8_t spreadSecond512[64] = {
    2, -128, 2, -128, 2, -128, 2, -128, 3, -128, 3, -128, 3, -128, 3, -128,
    6, -128, 6, -128, 6, -128, 6, -128, 7, -128, 7, -128, 7, -128, 7, -128,
    10, -128, 10, -128, 10, -128, 10, -128, 11, -128, 11, -128, 11, -128, 11, -128,
    14, -128, 14, -128, 14, -128, 14, -128, 15, -128, 15, -128, 15, -128, 15, -128 };

__attribute__ ((target ("avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i blendStampSixteen (
    __m128i sixteenCoverages, __m512i source16, __m512i d) noexcept
{
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi16 (1), full = _mm512_set1_epi16 (256);
    const __m512i c = _mm512_broadcast_i32x4 (sixteenCoverages);
    const __m512i cFirst = _mm512_add_epi16 (_mm512_shuffle_epi8 (c, _mm512_load_si512 (spreadFirst512)), one);
    const __m512i cSecond = _mm512_add_epi16 (_mm512_shuffle_epi8 (c, _mm512_load_si512 (spreadSecond512)), one);
    const __m512i sFirst = _mm512_srli_epi16 (_mm512_mullo_epi16 (source16, cFirst), 8);
    const __m512i sSecond = _mm512_srli_epi16 (_mm512_mullo_epi16 (source16, cSecond), 8);
    const __m512i keepFirst = _mm512_sub_epi16 (full, _mm512_shufflehi_epi16 (_mm512_shufflelo_epi16 (sFirst, 0xFF), 0xFF));
    const __m512i keepSecond = _mm512_sub_epi16 (full, _mm512_shufflehi_epi16 (_mm512_shufflelo_epi16 (sSecond, 0xFF), 0xFF));
    const __m512i dFirst = _mm512_srli_epi16 (_mm512_mullo_epi16 (_mm512_unpacklo_epi8 (d, zero), keepFirst), 8);
    const __m512i dSecond = _mm512_srli_epi16 (_mm512_mullo_epi16 (_mm512_unpackhi_epi8 (d, zero), keepSecond), 8);
    return _mm512_packus_epi16 (_mm512_add_epi16 (sFirst, dFirst), _mm512_add_epi16 (sSecond, dSecond));
}

/** What the pixels below keep of themselves under the colour at full coverage, in every lane. */
__attribute__ ((target ("avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i keepAtFullCoverage512 (uint32_t source) noexcept
{
    return _mm512_set1_epi16 ((short) (256 - (source >> 24)));
}

// Sixteen pixels all at full coverage: the source is the colour itself, so only the pixels
// below are scaled (most of a particle's circle, and a frame of particles blends about a million
// such pixels at a large window size).
__attribute__ ((target ("avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i blendStampSixteenFull (
    __m512i source16, __m512i keepFull, __m512i d) noexcept
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = _mm512_srli_epi16 (_mm512_mullo_epi16 (_mm512_unpacklo_epi8 (d, zero), keepFull), 8);
    const __m512i hi = _mm512_srli_epi16 (_mm512_mullo_epi16 (_mm512_unpackhi_epi8 (d, zero), keepFull), 8);
    return _mm512_packus_epi16 (_mm512_add_epi16 (source16, lo), _mm512_add_epi16 (source16, hi));
}

__attribute__ ((target ("avx512f,avx512bw,avx512vl"), always_inline)) inline void blendStampRowSteps512 (
    const uint8_t* coverage, __m512i source16, __m512i keepFull, uint32_t* pixels, int width) noexcept
{
    int x = 0;
    for (; x + 16 <= width; x += 16)
    {
        const __m128i c = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (coverage + x));
        if (_mm_test_all_zeros (c, c))
            continue;
        auto* dst = pixels + x;
        if (_mm_test_all_ones (c))
            _mm512_storeu_si512 (dst, blendStampSixteenFull (source16, keepFull, _mm512_loadu_si512 (dst)));
        else
            _mm512_storeu_si512 (dst, blendStampSixteen (c, source16, _mm512_loadu_si512 (dst)));
    }
    if (x < width)
    {
        const auto mask = (__mmask16) ((1u << (width - x)) - 1u);
        const __m128i c = _mm_maskz_loadu_epi8 (mask, coverage + x);
        if (_mm_test_all_zeros (c, c))
            return;
        auto* dst = pixels + x;
        _mm512_mask_storeu_epi32 (dst, mask, blendStampSixteen (c, source16, _mm512_maskz_loadu_epi32 (mask, dst)));
    }
}

__attribute__ ((target ("avx512f,avx512bw,avx512vl"))) void blendStampWholeRowAvx512 (const uint8_t* coverage, uint32_t source,
                                                                                      uint32_t* pixels, int width) noexcept
{
    blendStampRowSteps512 (coverage, _mm512_cvtepu8_epi16 (_mm256_set1_epi32 ((int) source)), keepAtFullCoverage512 (source), pixels, width);
}

// A stamp's rows in one call: a particle's circle is a few dozen short rows, and a call and the
// colour's spreading for each row cost about as much as the row's one or two steps.
__attribute__ ((target ("avx512f,avx512bw,avx512vl"))) void blendStampRowsAvx512 (const StampRows& stamp, uint32_t source,
                                                                                  uint32_t* pixels, ptrdiff_t pixelStride) noexcept
{
    const __m512i source16 = _mm512_cvtepu8_epi16 (_mm256_set1_epi32 ((int) source));
    const __m512i keepFull = keepAtFullCoverage512 (source);
    for (int row = 0; row < stamp.rows; ++row, pixels += pixelStride)
    {
        const int from = std::max (stamp.columnFrom, (int) stamp.rowFirst[row]);
        const int to = std::min (stamp.columnTo, (int) stamp.rowEnd[row]);
        if (to > from)
            blendStampRowSteps512 (stamp.coverage + (ptrdiff_t) row * stamp.side + from, source16, keepFull,
                                   pixels + (from - stamp.columnFrom), to - from);
    }
}

const bool processorHasAvx512 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512bw") != 0
           && __builtin_cpu_supports ("avx512vl") != 0;
}();

// Eight pixels at a time, then at most one step of four and three one by one, in one function:
// rows are short, and calls between the steps cost about what the wider step saves. Fewer than
// eight pixels are left after the first step; the masks tell the compiler so, which keeps it
// from unrolling and vectorising the last steps into far more code than the rows need.
__attribute__ ((target ("avx2"))) void blendStampWholeRowAvx2 (const uint8_t* coverage, uint32_t source, uint32_t* pixels, int width) noexcept
{
    int done = blendStampPixelsByEight (coverage, source, pixels, width);
    done += blendStampPixelsByFour (coverage + done, source, pixels + done, (width - done) & 4);
    blendStampPixelsOneByOne (coverage + done, source, pixels + done, (width - done) & 3);
}
#endif
} // namespace

void blendStampRowScalar (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept
{
    blendStampPixelsOneByOne (coverage, premultipliedColour, pixels, width);
}

void blendStampRowSse2 (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept
{
    int done = 0;
#if defined(__SSE2__)
    done = blendStampPixelsByFour (coverage, premultipliedColour, pixels, width);
#endif
    blendStampPixelsOneByOne (coverage + done, premultipliedColour, pixels + done, width - done);
}

bool stampBlendHasAvx512() noexcept
{
#if HARMOLUX_STAMP_AVX2
    return processorHasAvx512;
#else
    return false;
#endif
}

void blendStampRowAvx512 (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept
{
#if HARMOLUX_STAMP_AVX2
    blendStampWholeRowAvx512 (coverage, premultipliedColour, pixels, width);
#else
    blendStampRowSse2 (coverage, premultipliedColour, pixels, width);
#endif
}

bool stampBlendHasAvx2() noexcept
{
#if HARMOLUX_STAMP_AVX2
    return processorHasAvx2;
#else
    return false;
#endif
}

void blendStampRowAvx2 (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept
{
#if HARMOLUX_STAMP_AVX2
    blendStampWholeRowAvx2 (coverage, premultipliedColour, pixels, width);
#else
    blendStampRowSse2 (coverage, premultipliedColour, pixels, width);
#endif
}

void blendStampRows (const StampRows& stamp, uint32_t premultipliedColour, uint32_t* pixels, ptrdiff_t pixelStride) noexcept
{
#if HARMOLUX_STAMP_AVX2
    if (processorHasAvx512)
    {
        blendStampRowsAvx512 (stamp, premultipliedColour, pixels, pixelStride);
        return;
    }
#endif
    for (int row = 0; row < stamp.rows; ++row, pixels += pixelStride)
    {
        const int from = std::max (stamp.columnFrom, (int) stamp.rowFirst[row]);
        const int to = std::min (stamp.columnTo, (int) stamp.rowEnd[row]);
        if (to > from)
            blendStampRow (stamp.coverage + (ptrdiff_t) row * stamp.side + from, premultipliedColour, pixels + (from - stamp.columnFrom), to - from);
    }
}

void blendStampRow (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept
{
#if HARMOLUX_STAMP_AVX2
    if (processorHasAvx512)
    {
        blendStampWholeRowAvx512 (coverage, premultipliedColour, pixels, width);
        return;
    }
    if (processorHasAvx2)
    {
        blendStampWholeRowAvx2 (coverage, premultipliedColour, pixels, width);
        return;
    }
#endif
    blendStampRowSse2 (coverage, premultipliedColour, pixels, width);
}
} // namespace Fx
