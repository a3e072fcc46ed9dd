/*
 * Checks ready-made circle coverage byte for byte against what a JUCE software fill paints for the
 * same diameter. The expected image is rebuilt from the index every time, so no reference data is
 * stored, and the comparison returns text so that a failing test prints its first mismatch. The
 * same comparison serves stamps made directly and stamps read from the shared table, which must
 * first be prepared and waited for.
 */
#include "fx/CircleStamps.h"

#include "engine/BackgroundJobs.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace
{
using namespace Fx;

/** What the stamp must hold: a white circle filled by a graphics context on a clear
    single-channel image of the stamp's side, centred. */
juce::Image filledCircle (int index)
{
    // The diameter comes from the index in half-pixel steps: index 7 is 3.5 pixels, giving a side
    // of 4 + 2 = 6 and an offset of 1.25. At least one clear pixel is left on every edge.
    const float d = (float) index / (float) CircleStamps::stepsPerPixel;
    const int side = (int) std::ceil (d) + 2;
    juce::Image mask (juce::Image::SingleChannel, side, side, true, juce::SoftwareImageType());
    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);
    g.fillEllipse (((float) side - d) * 0.5f, ((float) side - d) * 0.5f, d, d);
    return mask;
}

/** The first difference between a stamp and the filled circle, or empty when they agree
    (coverage, and each row's span of non-zero coverage). */
std::string differenceFromFill (const CircleStamp& stamp, int index)
{
    const auto mask = filledCircle (index);
    // Sizes are compared first because the loops below use the stamp's side to index both images.
    if (stamp.side != mask.getWidth())
        return "side " + std::to_string (stamp.side) + " against " + std::to_string (mask.getWidth());
    const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < stamp.side; ++y)
    {
        // The span is half-open: coverage in columns 1 to 4 gives first 1 and end 5.
        int first = stamp.side, end = 0;
        for (int x = 0; x < stamp.side; ++x)
        {
            const auto want = *pixels.getPixelPointer (x, y);
            const auto got = stamp.coverage[(size_t) (y * stamp.side + x)];
            if (got != want)
                return "pixel " + std::to_string (x) + "," + std::to_string (y) + ": " + std::to_string (got) + " against "
                       + std::to_string (want);
            if (want != 0)
            {
                first = std::min (first, x);
                end = x + 1;
            }
        }
        if (end > 0 && (stamp.rowFirst[(size_t) y] != first || stamp.rowEnd[(size_t) y] != end))
            return "row " + std::to_string (y) + "'s span";
        // An empty row may hold any position, as long as its two ends are equal.
        if (end == 0 && stamp.rowFirst[(size_t) y] != stamp.rowEnd[(size_t) y])
            return "empty row " + std::to_string (y) + " has a span";
    }
    return {};
}

TEST (CircleStamps, EveryStampIsExactlyTheCircleAGraphicsFillMakes)
{
    for (int index = 1; index <= CircleStamps::largestIndex; ++index)
    {
        const auto stamp = CircleStamps::make (index);
        EXPECT_EQ (differenceFromFill (stamp, index), "") << "diameter " << (float) index / 2.0f;
    }
}

TEST (CircleStamps, DiametersFindTheirStampToTheNearestHalfPixelUpToTheLargest)
{
    // At two steps per pixel, 3.3 becomes 6.6 and rounds to 7, while 3.2 becomes 6.4 and rounds to
    // 6. 96.1 would round to the same step as 96 yet must give 0, so the limit applies to the
    // diameter before rounding.
    const struct
    {
        float diameter;
        int index;
    } cases[] = { { 0.0f, 0 }, { 0.2f, 0 }, { 0.5f, 1 }, { 3.3f, 7 }, { 3.2f, 6 }, { 96.0f, CircleStamps::largestIndex },
                  { 96.1f, 0 }, { -4.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (CircleStamps::indexFor (c.diameter), c.index) << c.diameter;
}

TEST (CircleStamps, TheSharedStampsAreMadeOnceInTheBackgroundAndMatchTheOnesMadeHere)
{
    CircleStamps::prepareShared();
    CircleStamps::prepareShared(); // asking again starts nothing more
    // Stops the test here if the jobs don't finish, since the lookups below need the finished
    // table.
    ASSERT_TRUE (harmolux::waitForBackgroundJobs (10000));
    for (int index : { 1, 2, 7, 40, 111, CircleStamps::largestIndex })
    {
        const auto* shared = CircleStamps::shared (index);
        ASSERT_NE (shared, nullptr) << index;
        EXPECT_EQ (differenceFromFill (*shared, index), "") << index;
        EXPECT_EQ (shared, CircleStamps::shared (index)) << "one table for the whole process";
    }
    // Index 0, the answer for "no stamp", and the first index past the end both give null.
    EXPECT_EQ (CircleStamps::shared (0), nullptr);
    EXPECT_EQ (CircleStamps::shared (CircleStamps::largestIndex + 1), nullptr);
}
} // namespace
