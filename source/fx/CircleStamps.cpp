#include "fx/CircleStamps.h"

#include "engine/BackgroundJobs.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace Fx::CircleStamps
{
namespace
{
using Table = std::array<CircleStamp, (size_t) largestIndex + 1>;

// Published once, whole, and kept until the process ends: a frame may read it at any moment.
std::atomic<const Table*> sharedTable { nullptr };
std::atomic<bool> asked { false };
} // namespace

int indexFor (float diameter) noexcept
{
    const int index = juce::roundToInt (diameter * (float) stepsPerPixel);
    return index <= 0 || diameter > largestDiameter ? 0 : index;
}

CircleStamp make (int index)
{
    const float d = (float) index / (float) stepsPerPixel;
    const int side = (int) std::ceil (d) + 2;
    CircleStamp stamp;
    stamp.side = side;
    stamp.coverage.assign ((size_t) (side * side), 0);
    stamp.rowFirst.assign ((size_t) side, 0);
    stamp.rowEnd.assign ((size_t) side, 0);

    // The coverage of a white fill of the circle on a clear single-channel image, read straight
    // from the path's edge table: the same levels as such a fill, with no graphics context (whose
    // default font wants the font cache, not to be touched off the message thread as the program
    // shuts down).
    juce::Path circle;
    circle.addEllipse (((float) side - d) * 0.5f, ((float) side - d) * 0.5f, d, d);
    const juce::EdgeTable edges ({ 0, 0, side, side }, circle, {});
    struct Writer
    {
        uint8_t* pixels;
        int side;
        uint8_t* row = nullptr;

        void setEdgeTableYPos (int y) noexcept { row = pixels + (size_t) (y * side); }
        void handleEdgeTablePixel (int x, int level) noexcept { row[x] = (uint8_t) juce::jmin (level, 255); }
        void handleEdgeTablePixelFull (int x) noexcept { row[x] = 255; }
        void handleEdgeTableLine (int x, int width, int level) noexcept
        {
            std::fill (row + x, row + x + width, (uint8_t) juce::jmin (level, 255));
        }
        void handleEdgeTableLineFull (int x, int width) noexcept { std::fill (row + x, row + x + width, (uint8_t) 255); }
    } writer { stamp.coverage.data(), side };
    edges.iterate (writer);

    for (int y = 0; y < side; ++y)
    {
        const uint8_t* row = stamp.coverage.data() + (size_t) (y * side);
        int first = side, end = 0;
        for (int x = 0; x < side; ++x)
            if (row[x] != 0)
            {
                first = juce::jmin (first, x);
                end = x + 1;
            }
        stamp.rowFirst[(size_t) y] = (uint8_t) juce::jmin (first, end);
        stamp.rowEnd[(size_t) y] = (uint8_t) end;
    }
    return stamp;
}

void prepareShared()
{
    if (asked.exchange (true))
        return;
    harmolux::runBackgroundJob ([]
    {
        auto table = std::make_unique<Table>();
        for (int index = 1; index <= largestIndex; ++index)
            (*table)[(size_t) index] = make (index);
        sharedTable.store (table.release(), std::memory_order_release);
    });
}

const CircleStamp* shared (int index) noexcept
{
    const auto* table = sharedTable.load (std::memory_order_acquire);
    return table != nullptr && index > 0 && index <= largestIndex ? &(*table)[(size_t) index] : nullptr;
}
} // namespace Fx::CircleStamps
