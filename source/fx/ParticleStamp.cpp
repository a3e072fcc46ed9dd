/*
 * Stamps one premultiplied colour over a row of pixels, weighted by one byte of coverage per
 * pixel. stampParticleRow works as a cascade: the AVX2 step takes whole groups of eight, the SSE2
 * loop whole groups of four, and the scalar loop what is left, each going on where the one before
 * stopped. Which of them handles a pixel depends on the row's length, the processor and `wide`, so
 * a change to the arithmetic of one has to be made in all three.
 */
#include "fx/ParticleStamp.h"

#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define HARMOLUX_PARTICLE_STAMP_AVX2 1
#endif

namespace Fx
{
namespace
{
#if HARMOLUX_PARTICLE_STAMP_AVX2
bool particleStampHasAvx2() noexcept
{
    // Asked once: the static is filled on the first call, and later calls only read it.
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
}

// The four-pixel step below on eight pixels: pixels 0-3 in the low 128-bit half, 4-7 in the
// high one (the unpacks and the pack work within each half). Returns how many pixels it did.
__attribute__ ((target ("avx2"))) int stampParticleRowAvx2 (const std::uint8_t* cov, std::uint32_t* dst, int count,
                                                             std::uint32_t source) noexcept
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16 (1), full = _mm256_set1_epi16 (256);
    const __m128i sourceLanes = _mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) source), _mm_setzero_si128());
    const __m256i twoSources = _mm256_broadcastsi128_si256 (_mm_unpacklo_epi64 (sourceLanes, sourceLanes));
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        std::uint64_t eight;
        std::memcpy (&eight, cov + x, sizeof (eight));
        // A zero among non-zero coverages needs no test of its own: its factor is 0 + 1, so each
        // source channel shifts down to 0, the pixel below is multiplied by 256 and shifted back,
        // and it comes out as it was.
        if (eight == 0)
            continue;
        // Coverages + 1 in 16-bit lanes: c0..c3 at the bottom of the low half, c4..c7 of the high.
        const __m256i c16 = _mm256_permute4x64_epi64 (
            _mm256_add_epi16 (_mm256_cvtepu8_epi16 (_mm_cvtsi64_si128 ((long long) eight)), one), _MM_SHUFFLE (1, 1, 0, 0));
        // Doubling the 16-bit lanes and then the 32-bit pairs spreads each factor over its pixel's
        // four channels: c0 c1 c2 c3 becomes c0 four times and c1 four times in c01, and c2 and c3
        // likewise in c23.
        const __m256i pairs = _mm256_unpacklo_epi16 (c16, c16);
        const __m256i c01 = _mm256_unpacklo_epi32 (pairs, pairs), c23 = _mm256_unpackhi_epi32 (pairs, pairs);
        // The largest product, 255 * 256 = 65280, still fits an unsigned 16-bit lane, so the low
        // half of the multiply loses nothing; the shift must be the logical one, as such a value
        // has its top bit set.
        const __m256i s01 = _mm256_srli_epi16 (_mm256_mullo_epi16 (twoSources, c01), 8);
        const __m256i s23 = _mm256_srli_epi16 (_mm256_mullo_epi16 (twoSources, c23), 8);
        // Shuffling with 0xFF copies lane 3, the scaled alpha, into all four lanes of each pixel.
        const __m256i keep01 = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (s01, 0xFF), 0xFF));
        const __m256i keep23 = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (s23, 0xFF), 0xFF));
        auto* to = reinterpret_cast<__m256i*> (dst + x);
        const __m256i d = _mm256_loadu_si256 (to);
        const __m256i d01 = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), keep01), 8);
        const __m256i d23 = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), keep23), 8);
        _mm256_storeu_si256 (to, _mm256_packus_epi16 (_mm256_add_epi16 (s01, d01), _mm256_add_epi16 (s23, d23)));
    }
    return x;
}
#endif
} // namespace

void stampParticleRow (const std::uint8_t* cov, std::uint32_t* dst, int count, std::uint32_t source, bool wide) noexcept
{
    int remaining = count;
#if HARMOLUX_PARTICLE_STAMP_AVX2
    if (wide && remaining >= 8 && particleStampHasAvx2())
    {
        const int done = stampParticleRowAvx2 (cov, dst, remaining, source);
        cov += done;
        dst += done;
        remaining -= done;
    }
#else
    (void) wide;
#endif
#if defined(__SSE2__)
    const __m128i stampZero = _mm_setzero_si128(), stampOne = _mm_set1_epi16 (1), stampFull = _mm_set1_epi16 (256);
    const __m128i sourceLanes = _mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) source), stampZero);
    const __m128i stampSource = _mm_unpacklo_epi64 (sourceLanes, sourceLanes);
    // Four pixels at a time in 16-bit lanes, the same integer arithmetic as below: with
    // premultiplied colours no channel sum passes 255, so the results are bit for bit equal.
    for (; remaining >= 4; remaining -= 4, cov += 4, dst += 4)
    {
        std::uint32_t fourCoverages;
        std::memcpy (&fourCoverages, cov, sizeof (fourCoverages));
        if (fourCoverages == 0)
            continue;
        const __m128i c16 = _mm_add_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) fourCoverages), stampZero), stampOne);
        const __m128i pairs = _mm_unpacklo_epi16 (c16, c16);
        const __m128i c01 = _mm_unpacklo_epi32 (pairs, pairs), c23 = _mm_unpackhi_epi32 (pairs, pairs);
        const __m128i s01 = _mm_srli_epi16 (_mm_mullo_epi16 (stampSource, c01), 8);
        const __m128i s23 = _mm_srli_epi16 (_mm_mullo_epi16 (stampSource, c23), 8);
        const __m128i keep01 = _mm_sub_epi16 (stampFull, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s01, 0xFF), 0xFF));
        const __m128i keep23 = _mm_sub_epi16 (stampFull, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s23, 0xFF), 0xFF));
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dst));
        const __m128i d01 = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, stampZero), keep01), 8);
        const __m128i d23 = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, stampZero), keep23), 8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dst), _mm_packus_epi16 (_mm_add_epi16 (s01, d01), _mm_add_epi16 (s23, d23)));
    }
#endif
    for (int x = remaining; --x >= 0; ++cov, ++dst)
    {
        const std::uint32_t c = *cov;
        if (c == 0)
            continue;
        std::uint32_t s = source;
        // Each multiply carries two channels 16 bits apart. The second pair is shifted down first
        // and its product left unshifted, which puts it back in its own bytes. At coverage 255 the
        // factor would be 256 and give the source itself, so the work is skipped.
        if (c != 255)
            s = ((((source & 0x00FF00FFu) * (c + 1)) >> 8) & 0x00FF00FFu)
                | ((((source >> 8) & 0x00FF00FFu) * (c + 1)) & 0xFF00FF00u);
        // Opaque white at coverage 127 over white: s is 255 * 128 >> 8 = 127, keep is 129, the
        // pixel below gives 255 * 129 >> 8 = 128, and the sum is 255 again.
        const std::uint32_t keep = 256u - (s >> 24);
        const std::uint32_t d = *dst;
        *dst = s + ((((d & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu) + ((((d >> 8) & 0x00FF00FFu) * keep) & 0xFF00FF00u);
    }
}
} // namespace Fx

#undef HARMOLUX_PARTICLE_STAMP_AVX2
