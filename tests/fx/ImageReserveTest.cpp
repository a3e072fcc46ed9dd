/*
 * Checks a reserve that makes images ahead on background jobs and hands them out by size. Each
 * count is read only after the job pool has finished, since ask() leaves the work to that pool.
 * From there take() uses up the stock one image at a time, and falls back to a new image when
 * nothing matches.
 */
#include "fx/ImageReserve.h"

#include "engine/BackgroundJobs.h"

#include <gtest/gtest.h>

namespace
{
bool isClear (const juce::Image& image)
{
    // Reads each pixel as one 32-bit word, so the image must have four bytes per pixel, as ARGB
    // does.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (*reinterpret_cast<const juce::uint32*> (data.getPixelPointer (x, y)) != 0)
                return false;
    return true;
}

/** Asks and lets the background pool finish: the images ready then. */
int askAndWait (ImageReserve& reserve, int width, int height, int count)
{
    reserve.ask (width, height, count);
    EXPECT_TRUE (harmolux::waitForBackgroundJobs (10000));
    return reserve.ready();
}

TEST (ImageReserve, MakesTheImagesAskedForAheadAndHandsThemOutClear)
{
    ImageReserve reserve;
    EXPECT_EQ (askAndWait (reserve, 300, 200, 2), 2);
    EXPECT_EQ (askAndWait (reserve, 300, 200, 2), 2) << "asking again for the size in hand makes nothing more";

    for (int left : { 1, 0 })
    {
        const auto image = reserve.take (300, 200);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
        EXPECT_TRUE (isClear (image));
        EXPECT_EQ (reserve.ready(), left);
    }
    // With none left, or at another size, a new clear image is made on the spot.
    for (const auto& [w, h] : { std::pair { 300, 200 }, std::pair { 40, 30 } })
    {
        const auto image = reserve.take (w, h);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, w, h));
        EXPECT_TRUE (isClear (image));
    }
}

TEST (ImageReserve, ANewSizeDropsTheImagesOfTheOldOne)
{
    ImageReserve reserve;
    ASSERT_EQ (askAndWait (reserve, 120, 80, 3), 3);
    // Three 120 x 80 images were ready, so a count of 1 instead of 4 shows they were dropped.
    EXPECT_EQ (askAndWait (reserve, 64, 48, 1), 1);
    EXPECT_EQ (reserve.take (120, 80).getBounds(), juce::Rectangle<int> (0, 0, 120, 80)) << "made on the spot";
    EXPECT_EQ (reserve.ready(), 1) << "the old size's take leaves the new size's image";
    EXPECT_EQ (reserve.take (64, 48).getBounds(), juce::Rectangle<int> (0, 0, 64, 48));
    EXPECT_EQ (reserve.ready(), 0);
}

TEST (ImageReserve, AReserveGoneBeforeItsJobEndsIsSafe)
{
    for (int i = 0; i < 5; ++i)
    {
        ImageReserve reserve;
        // The reserve is destroyed at the end of each pass without waiting, so its job may still
        // be queued or running.
        reserve.ask (1000 + i, 700, 4);
    }
    EXPECT_TRUE (harmolux::waitForBackgroundJobs (20000));
}
} // namespace
