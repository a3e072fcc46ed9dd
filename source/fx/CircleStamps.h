#pragma once

#include <cstdint>
#include <vector>

namespace Fx
{
/** A soft circle's coverage, centred in a square of `side` pixels, blended with StampBlend. */
struct CircleStamp
{
    int side = 0;
    std::vector<uint8_t> coverage;         // side x side, row-major
    std::vector<uint8_t> rowFirst, rowEnd; // per row, the columns [first, end) with any coverage
};

/** The soft circles the CPU particle path stamps, one per half pixel of diameter, so a frame of
    many particles costs blends instead of path fills. */
namespace CircleStamps
{
constexpr int stepsPerPixel = 2;
constexpr float largestDiameter = 96.0f;
constexpr int largestIndex = (int) (largestDiameter * (float) stepsPerPixel);

/** The stamp index of a diameter (to the nearest half pixel), or 0 when it has no stamp: too
    small to show, or larger than the largest. */
int indexFor (float diameter) noexcept;

/** Makes the stamp of an index in 1..largestIndex (a circle of index / stepsPerPixel pixels
    across). Any thread. */
CircleStamp make (int index);

/** Starts making every stamp once for the whole process, on the background pool: the particles
    of a larger window (or of the first chord) need stamps of new sizes, and making them in the
    frame that first draws them costs that frame most of a millisecond. Any thread; only the first
    call does anything. */
void prepareShared();

/** The stamp of an index in 1..largestIndex once the shared stamps are all made, else null.
    Any thread. */
const CircleStamp* shared (int index) noexcept;
} // namespace CircleStamps
} // namespace Fx
