#include "fx/ImageInk.h"
#include "fx/SoftwareTargetBlit.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// A premultiplied picture that is clear but for a few blobs and single pixels: a pixel alone in
// its cell at each corner of a cell and of a band, in the last partial cell column and band
// row, and one with only a colour bit set (alpha 0, still not clear). A map that loses any of
// them leaves a pixel undrawn.
juce::Image sparsePicture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    std::mt19937 random (5u);
    auto put = [&data, &random, w, h] (int x, int y)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        juce::PixelARGB p ((juce::uint8) (1 + random() % 255), (juce::uint8) (random() % 256), (juce::uint8) (random() % 256),
                           (juce::uint8) (random() % 256));
        p.premultiply();
        *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = p;
    };
    const int cw = ImageInk::cellWidth, bh = ImageInk::bandHeight;
    // A blob across the border of two cells and two bands.
    for (int y = bh - 3; y < bh + 4; ++y)
        for (int x = 3 * cw - 5; x < 3 * cw + 6; ++x)
            put (x, y);
    // Single pixels at the corners of cells of the second band row and the fourth cell column.
    for (int corner = 0; corner < 4; ++corner)
        put (5 * cw + (corner % 2 == 0 ? 0 : cw - 1) + (corner / 2) * 2 * cw, 2 * bh + (corner / 2 == 0 ? 0 : bh - 1));
    // The last column and the last row of the picture (partial cells when the size is odd).
    put (w - 1, h / 2);
    put (w / 2, h - 1);
    put (w - 1, h - 1);
    // A pixel whose alpha is 0 but whose colour is not: the blend adds its colour.
    *reinterpret_cast<juce::uint32*> (data.getPixelPointer (cw + 2, 4 * bh + 1)) = 0x00000010u;
    return image;
}

juce::Image noisyBackground (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    std::mt19937 random (17u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *reinterpret_cast<juce::uint32*> (data.getPixelPointer (x, y)) = 0xFF000000u | (random() & 0x00FFFFFFu);
    return image;
}

juce::String firstDifference (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return "(" + juce::String (x) + ", " + juce::String (y) + ")";
    return {};
}
} // namespace

// The blend that reads only the inked runs draws the pixels of the blend that reads everything
// and of JUCE's drawImageAt: through the context's origin, a clip of two rectangles, a picture
// partly off the target and a part of the picture, at sizes that end in whole and partial cells.
TEST (ImageInk, BlendOfTheInkedRunsDrawsWhatTheWholeBlendDraws)
{
    struct Case
    {
        const char* name;
        int pictureWidth, pictureHeight;
        int originX, originY, x, y;
        juce::Rectangle<int> area; // empty: the whole picture
        bool twoRectangles;
    };
    const Case cases[] {
        { "whole cells", 128, 64, 0, 0, 0, 0, {}, false },
        { "partial cells", 133, 61, 0, 0, 9, 5, {}, false },
        { "origin and position", 133, 61, 7, 3, 5, 11, {}, false },
        { "clip of two rectangles", 133, 61, 0, 0, 2, 1, {}, true },
        { "partly off the target", 133, 61, -20, -9, 150, 60, {}, false },
        { "a part of the picture", 133, 61, 4, 0, 1, 2, { 40, 13, 77, 30 }, true },
    };
    for (const auto& c : cases)
    {
        const auto picture = sparsePicture (c.pictureWidth, c.pictureHeight);
        ImageInk ink;
        ink.build (picture);
        ASSERT_TRUE (ink.describes (picture)) << c.name;
        ASSERT_LT (ink.inkedPixels(), (juce::int64) picture.getWidth() * picture.getHeight() / 2)
            << c.name << ": most of the picture is clear, and the map leaves it out";
        const auto background = noisyBackground (200, 100);
        auto viaJuce = background.createCopy(), whole = background.createCopy(), inked = background.createCopy();
        const auto area = c.area.isEmpty() ? picture.getBounds() : c.area;
        auto prepare = [&c] (juce::Graphics& g)
        {
            g.setOrigin (c.originX, c.originY);
            if (c.twoRectangles)
            {
                juce::RectangleList<int> clip ({ 0, 0, 60, 30 });
                clip.add ({ 70, 20, 90, 61 });
                g.reduceClipRegion (clip);
            }
        };
        {
            juce::Graphics g (viaJuce);
            prepare (g);
            g.reduceClipRegion (area + juce::Point<int> (c.x, c.y));
            g.drawImageAt (picture, c.x, c.y);
        }
        const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
        {
            juce::Graphics g (whole);
            prepare (g);
            SoftwareTargetBlit blit (g);
            ASSERT_TRUE (blit.isAvailable()) << c.name;
            blit.blend (data, c.x, c.y, area);
        }
        {
            juce::Graphics g (inked);
            prepare (g);
            SoftwareTargetBlit blit (g);
            blit.blend (data, ink, c.x, c.y, area);
        }
        EXPECT_EQ (firstDifference (viaJuce, whole), juce::String()) << c.name << ": the whole blend";
        EXPECT_EQ (firstDifference (whole, inked), juce::String()) << c.name << ": the blend of the inked runs differs";
        EXPECT_NE (firstDifference (background, inked), juce::String()) << c.name << " drew nothing";
    }
}

// drawImageOpaqueAt takes the map only when it describes an image of that size; a map of
// another picture is ignored rather than trusted.
TEST (ImageInk, DrawImageOpaqueAtUsesOnlyAMapOfThatSize)
{
    const auto picture = sparsePicture (133, 61);
    ImageInk ofPicture, ofOther, none;
    ofPicture.build (picture);
    ofOther.build (juce::Image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType()));
    EXPECT_TRUE (ofPicture.describes (picture));
    EXPECT_FALSE (ofOther.describes (picture));
    EXPECT_FALSE (none.describes (picture));
    const auto background = noisyBackground (200, 100);
    auto reference = background.createCopy();
    {
        juce::Graphics g (reference);
        g.drawImageAt (picture, 3, 4);
    }
    for (const auto* ink : { &ofPicture, &ofOther, &none })
    {
        auto drawn = background.createCopy();
        {
            juce::Graphics g (drawn);
            drawImageOpaqueAt (g, picture, *ink, 3, 4);
        }
        EXPECT_EQ (firstDifference (reference, drawn), juce::String());
    }
    const juce::Range<int>* first = nullptr;
    const juce::Range<int>* last = nullptr;
    ofPicture.runsOfRow (61, first, last);
    EXPECT_EQ (first, last) << "a row below the picture has no runs";
    ofPicture.runsOfRow (-1, first, last);
    EXPECT_EQ (first, last) << "a row above the picture has no runs";
}
