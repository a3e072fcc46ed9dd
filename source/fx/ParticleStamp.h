#pragma once

#include <cstdint>

namespace Fx
{
/** Blends one premultiplied ARGB colour over a row of premultiplied pixels, each pixel at its
    own 8-bit coverage (0 leaves the pixel as it is): the colour's channels scaled by
    (coverage + 1) / 256, then source-over. Eight pixels at a time where the processor has AVX2,
    four with SSE2, the rest one by one, all with the same integer arithmetic, so every path
    gives the same pixels; `wide` false keeps to four at a time (tests compare the two). */
void stampParticleRow (const std::uint8_t* coverage, std::uint32_t* row, int count, std::uint32_t source, bool wide = true) noexcept;
} // namespace Fx
