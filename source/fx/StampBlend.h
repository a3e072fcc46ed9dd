#pragma once

#include <cstddef>
#include <cstdint>

/*  One row of a soft circle's coverage stamp blended into premultiplied ARGB pixels, source-over
    with the stamp's colour scaled by each pixel's coverage. The particle layer stamps two circles
    per particle this way; with hundreds of particles it is most of a frame's work, so the row is
    done several pixels at a time (sixteen where the processor has AVX-512). Every path gives the same pixels, bit for bit, as the one pixel
    at a time formula: each channel of the source s = colour * (coverage + 1) / 256 (the colour
    itself at full coverage), then s + below * (256 - alpha of s) / 256. Pixels of zero coverage
    are left alone. The colour must be premultiplied: then no channel sum passes 255. */

namespace Fx
{
/** Some rows of a square coverage stamp and the columns of them to blend: row r (0 .. rows - 1)
    is coverage[r * side ..], covered in columns [rowFirst[r], rowEnd[r]), blended only in
    columns [columnFrom, columnTo). */
struct StampRows
{
    const uint8_t* coverage = nullptr;
    const uint8_t* rowFirst = nullptr;
    const uint8_t* rowEnd = nullptr;
    int side = 0;
    int rows = 0;
    int columnFrom = 0, columnTo = 0;
};

/** Blends the stamp's rows with the widest steps this processor has: `pixels` is the pixel of
    column columnFrom in the first row, each next row `pixelStride` pixels on. The same pixels as
    blendStampRow over each row's columns. */
void blendStampRows (const StampRows& stamp, uint32_t premultipliedColour, uint32_t* pixels, ptrdiff_t pixelStride) noexcept;

/** Blends `width` pixels with the widest steps this processor has. */
void blendStampRow (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept;

/** The one pixel at a time formula, for all pixels. */
void blendStampRowScalar (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept;

/** Four pixels at a time in SSE2 (where it is compiled in), the rest one at a time: the path
    of processors without AVX2. */
void blendStampRowSse2 (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept;

/** True when this processor runs blendStampRowAvx2 (checked once). */
bool stampBlendHasAvx2() noexcept;

/** Eight pixels at a time in AVX2, then four in SSE2, then one by one. Only when
    stampBlendHasAvx2(). */
void blendStampRowAvx2 (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept;
/** True when this processor runs blendStampRowAvx512 (AVX-512 F, BW and VL; checked once). */
bool stampBlendHasAvx512() noexcept;

/** Sixteen pixels at a time in AVX-512, the row's end one masked step. Only when
    stampBlendHasAvx512(). */
void blendStampRowAvx512 (const uint8_t* coverage, uint32_t premultipliedColour, uint32_t* pixels, int width) noexcept;
} // namespace Fx
