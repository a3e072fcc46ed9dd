/*
 * Turns pictures into backdrops and reads the resulting pixels back. One test calls the static
 * render directly with different modes and dim amounts; the others go through draw, which keeps
 * its rendered picture between calls and paints it on an off-screen canvas. Those write a real PNG
 * to a temporary file first, since draw takes a path, and delete it at the end.
 */
#include "editor/BackdropImage.h"

#include <gtest/gtest.h>

namespace
{
juce::Image redPicture (int w, int h)
{
    juce::Image picture (juce::Image::ARGB, w, h, true);
    juce::Graphics (picture).fillAll (juce::Colours::red);
    return picture;
}
} // namespace

TEST (BackdropImage, FitLeavesBarsUndimmedAndFillCoversEverything)
{
    const auto picture = redPicture (100, 50); // 2:1 into a square
    // Mode 1 scales 100 x 50 by 2 to 200 x 100, so the picture covers rows 50 to 149 and row 10
    // lies in the upper bar. Half dimming turns red 255 into about 128.
    const auto fit = BackdropImage::render (picture, 200, 200, 1, 0.5f);
    EXPECT_EQ (fit.getPixelAt (100, 10).getAlpha(), 0) << "the bar above the picture stays empty";
    const auto middle = fit.getPixelAt (100, 100);
    EXPECT_NEAR (middle.getRed(), 128, 3) << "the picture is dimmed by half";

    // Mode 0 scales by 4 to 400 x 200 and cuts off the sides, so pixels near both corners are
    // picture.
    const auto fill = BackdropImage::render (picture, 200, 200, 0, 0.0f);
    EXPECT_EQ (fill.getPixelAt (2, 2).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (fill.getPixelAt (197, 197).getARGB(), 0xFFFF0000u);

    const auto dark = BackdropImage::render (picture, 40, 40, 2, 1.0f);
    EXPECT_EQ (dark.getPixelAt (20, 20).getRed(), 0) << "dim 1 is fully black";
}

TEST (BackdropImage, DecodesOncePerPathAndRendersOncePerSize)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("backdrop", ".png");
    {
        // The block closes the stream, so the whole file is on disk before draw reads it.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (redPicture (64, 64), out);
    }
    BackdropImage backdrop;
    juce::Image canvas (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (canvas);
        backdrop.draw (g, { 0, 0, 300, 200 }, file.getFullPathName(), 0, 0.0f);
        backdrop.draw (g, { 0, 0, 300, 200 }, file.getFullPathName(), 0, 0.0f);
        EXPECT_EQ (backdrop.getRenderCount(), 1);
        // Only the height changes, from 200 to 150, and that alone calls for a new render.
        backdrop.draw (g, { 0, 0, 300, 150 }, file.getFullPathName(), 0, 0.0f);
        EXPECT_EQ (backdrop.getRenderCount(), 2);
        backdrop.draw (g, { 0, 0, 300, 150 }, "/nonexistent/picture.png", 0, 0.0f);
        EXPECT_FALSE (backdrop.getRendered().isValid()) << "an unreadable file leaves the canvas plain";
    }
    // The red is from the earlier draws; the failed one painted nothing over it.
    EXPECT_EQ (canvas.getPixelAt (150, 100).getARGB(), 0xFFFF0000u);
    file.deleteFile();
}

TEST (BackdropImage, ACutOffPictureLeavesTheCanvasPlainInsteadOfCrashing)
{
    // A layout from elsewhere may name a picture that was copied only in part.
    juce::MemoryOutputStream whole;
    juce::PNGImageFormat().writeImageToStream (redPicture (256, 256), whole);
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("cut-off", ".png");
    // Half of the bytes keep the PNG signature and header, so the file still looks like a picture
    // until decoding runs out of data.
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getDataSize() / 2));

    BackdropImage backdrop;
    juce::Image canvas (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (canvas);
        backdrop.draw (g, { 0, 0, 300, 200 }, file.getFullPathName(), 0, 0.0f);
    }
    EXPECT_FALSE (backdrop.getRendered().isValid());
    EXPECT_EQ (canvas.getPixelAt (150, 100).getAlpha(), 0);
    file.deleteFile();
}
