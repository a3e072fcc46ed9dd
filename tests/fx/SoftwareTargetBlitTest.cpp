#include "fx/SoftwareTargetBlit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Premultiplied pixels with runs that are clear, opaque and translucent, so that every path of
// the row blend (and its leftover pixels) is taken.
juce::Image softwareBlitPicture (int w, int h, unsigned seed, bool opaque = false)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    std::mt19937 random (seed);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int kind = (int) ((x / 5 + y / 3 + (int) (random() % 2)) % 4);
            const auto alpha = (juce::uint8) (opaque || kind == 1 ? 255 : kind == 0 ? 0 : random() % 256);
            juce::PixelARGB p (alpha, (juce::uint8) (random() % 256), (juce::uint8) (random() % 256), (juce::uint8) (random() % 256));
            p.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = p;
        }
    return image;
}

bool softwareBlitSame (const juce::Image& a, const juce::Image& b, juce::String& where)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (*reinterpret_cast<const juce::uint32*> (da.getPixelPointer (x, y))
                != *reinterpret_cast<const juce::uint32*> (db.getPixelPointer (x, y)))
            {
                where = "(" + juce::String (x) + ", " + juce::String (y) + ")";
                return false;
            }
    return true;
}
} // namespace

// Against JUCE's own pixel-by-pixel blend, for widths on either side of the four-, eight- and
// sixteen-pixel steps, a row blended in place and into another row, by every path this
// processor has.
TEST (SoftwareTargetBlit, RowBlendEqualsThePixelBlend)
{
    struct Path
    {
        const char* name;
        void (*blend) (const juce::uint32*, const juce::uint32*, juce::uint32*, int) noexcept;
        bool available;
    };
    const Path paths[] = { { "dispatched", blendPremultipliedRow, true },
                           { "without AVX-512", blendPremultipliedRowNarrow, true },
                           { "AVX-512", blendPremultipliedRowAvx512, blendRowHasAvx512() } };
    for (const auto& path : paths)
    {
        if (! path.available)
            continue;
        for (int width = 1; width <= 40; ++width)
            for (const bool inPlace : { true, false })
            {
                const auto source = softwareBlitPicture (width, 1, (unsigned) width);
                const auto below = softwareBlitPicture (width, 1, (unsigned) width + 100u);
                std::vector<juce::uint32> src ((size_t) width), under ((size_t) width), row ((size_t) width), want ((size_t) width);
                const juce::Image::BitmapData s (source, juce::Image::BitmapData::readOnly), b (below, juce::Image::BitmapData::readOnly);
                for (int x = 0; x < width; ++x)
                {
                    src[(size_t) x] = *reinterpret_cast<const juce::uint32*> (s.getPixelPointer (x, 0));
                    under[(size_t) x] = *reinterpret_cast<const juce::uint32*> (b.getPixelPointer (x, 0));
                    juce::PixelARGB p = *reinterpret_cast<const juce::PixelARGB*> (b.getPixelPointer (x, 0));
                    p.blend (*reinterpret_cast<const juce::PixelARGB*> (s.getPixelPointer (x, 0)));
                    std::memcpy (&want[(size_t) x], &p, 4);
                }
                if (inPlace)
                {
                    row = under;
                    path.blend (src.data(), row.data(), row.data(), width);
                }
                else
                {
                    path.blend (src.data(), under.data(), row.data(), width);
                }
                EXPECT_EQ (row, want) << path.name << ", width " << width << (inPlace ? " in place" : "");
            }
    }
}

// The same pixels as Graphics::drawImageAt, through the context's origin, a clip of several
// rectangles, parts of the image off the target, and a part of the image only: blended, and
// copied where the image is opaque.
TEST (SoftwareTargetBlit, DrawsWhatDrawImageAtDraws)
{
    struct Case
    {
        const char* name;
        int originX, originY, x, y;
        juce::Rectangle<int> area; // empty: the whole image
        bool twoRectangles;
        bool copying = false; // an opaque image copied instead of blended
        float scale = 1.0f;   // a scale the context is given and then undone
    };
    const Case cases[] {
        { "plain", 0, 0, 0, 0, {}, false },
        { "origin and position", 7, 3, 5, 11, {}, false },
        { "clip of two rectangles", 0, 0, 2, 1, {}, true },
        { "partly off the target", -20, -9, 150, 60, {}, false },
        { "a band of the image", 4, 0, 1, 2, { 0, 17, 97, 13 }, true },
        { "odd part", 0, 0, 3, 3, { 5, 5, 9, 3 }, false },
        { "copied", 7, 3, 5, 11, {}, false, true },
        { "copied through a clip of two rectangles", 0, 0, 2, 1, {}, true, true },
        { "copied partly off the target", -20, -9, 150, 60, {}, false, true },
        { "a band copied", 4, 0, 1, 2, { 0, 17, 97, 13 }, true, true },
        { "scaled by 2 and back", 3, 5, 7, 2, {}, true, false, 2.0f },
        { "scaled by 1.25 and back, copied", 0, 0, 4, 6, { 2, 3, 60, 40 }, false, true, 1.25f },
    };
    for (const auto& c : cases)
    {
        const auto picture = softwareBlitPicture (97, 53, 7u, c.copying);
        const auto background = softwareBlitPicture (181, 90, 11u);
        auto viaJuce = background.createCopy(), direct = background.createCopy();
        auto prepare = [&c] (juce::Graphics& g)
        {
            g.setOrigin (c.originX, c.originY);
            if (c.scale != 1.0f)
            {
                g.addTransform (juce::AffineTransform::scale (c.scale));
                g.addTransform (juce::AffineTransform::scale (1.0f / c.scale));
            }
            if (c.twoRectangles)
            {
                juce::RectangleList<int> clip ({ 0, 0, 40, 30 });
                clip.add ({ 55, 20, 70, 41 });
                g.reduceClipRegion (clip);
            }
        };
        const auto area = c.area.isEmpty() ? picture.getBounds() : c.area;
        {
            juce::Graphics g (viaJuce);
            prepare (g);
            g.reduceClipRegion (area + juce::Point<int> (c.x, c.y));
            g.drawImageAt (picture, c.x, c.y);
        }
        {
            juce::Graphics g (direct);
            prepare (g);
            SoftwareTargetBlit blit (g);
            ASSERT_TRUE (blit.isAvailable()) << c.name;
            const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
            if (c.copying)
                blit.copy (data, c.x, c.y, area);
            else
                blit.blend (data, c.x, c.y, area);
        }
        juce::String where;
        EXPECT_TRUE (softwareBlitSame (viaJuce, direct, where)) << c.name << " differs at " << where;
        EXPECT_FALSE (softwareBlitSame (background, direct, where)) << c.name << " drew nothing";
    }
}

// Contexts whose pixels it cannot reach say so, so that their callers draw the usual way.
TEST (SoftwareTargetBlit, RefusesContextsItCannotDrawInto)
{
    juce::Image argb (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    juce::Image rgb (juce::Image::RGB, 40, 40, true, juce::SoftwareImageType());
    {
        juce::Graphics g (argb);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        EXPECT_FALSE (SoftwareTargetBlit (g).isAvailable()) << "scaled";
    }
    {
        juce::Graphics g (argb);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.addTransform (juce::AffineTransform::translation (0.25f, 0.0f).scaled (0.5f));
        EXPECT_FALSE (SoftwareTargetBlit (g).isAvailable()) << "scaled back but off the pixel grid";
    }
    {
        juce::Graphics g (argb);
        juce::Path round;
        round.addEllipse (0.0f, 0.0f, 40.0f, 40.0f);
        g.reduceClipRegion (round);
        EXPECT_FALSE (SoftwareTargetBlit (g).isAvailable()) << "clipped to a path";
    }
    {
        juce::Graphics g (argb);
        g.setOpacity (0.5f);
        EXPECT_FALSE (SoftwareTargetBlit (g).isAvailable()) << "translucent";
    }
    {
        juce::Graphics g (rgb);
        EXPECT_FALSE (SoftwareTargetBlit (g).isAvailable()) << "RGB target";
    }
    {
        juce::MemoryOutputStream out;
        juce::LowLevelGraphicsPostScriptRenderer postScript (out, "t", 40, 40);
        juce::Graphics g (postScript);
        EXPECT_FALSE (SoftwareTargetBlit (g).isAvailable()) << "vector context";
    }
    {
        juce::Graphics g (argb);
        EXPECT_TRUE (SoftwareTargetBlit (g).isAvailable()) << "plain";
    }
}

// An opaque fill through fillRectOpaque gives the pixels of Graphics::fillRect, through the
// context's origin, rows of one pixel and of odd widths, a clip of several rectangles and a
// rectangle partly off the target; a translucent colour, a scaled context or a clip of a path
// go through fillRect itself.
TEST (SoftwareTargetBlit, FillsWhatFillRectFills)
{
    struct Case
    {
        const char* name;
        int originX, originY;
        juce::Rectangle<int> area;
        juce::Colour colour;
        int clip; // 0: none, 1: two rectangles, 2: an ellipse (a path)
        float scale;
    };
    const Case cases[] {
        { "plain", 0, 0, { 10, 5, 60, 40 }, juce::Colour (0xFF203040), 0, 1.0f },
        { "origin", 7, 3, { 1, 2, 90, 33 }, juce::Colour (0xFFE0C0A0), 0, 1.0f },
        { "clip of two rectangles", 0, 0, { 0, 0, 181, 90 }, juce::Colour (0xFF102030), 1, 1.0f },
        { "partly off the target", -20, -9, { 150, 60, 80, 70 }, juce::Colour (0xFF00FF00), 1, 1.0f },
        // Rows filled a vector at a time: one pixel, and a width that leaves an odd tail.
        { "one pixel wide", 0, 0, { 33, 4, 1, 50 }, juce::Colour (0xFF8090A0), 0, 1.0f },
        { "an odd width", 0, 1, { 3, 7, 173, 21 }, juce::Colour (0xFF0A0B0C), 0, 1.0f },
        { "translucent", 3, 4, { 5, 5, 100, 50 }, juce::Colour (0x80FF0000), 1, 1.0f },
        { "transparent", 3, 4, { 5, 5, 100, 50 }, juce::Colour (0x00FF0000), 1, 1.0f },
        { "clip of a path", 0, 0, { 0, 0, 181, 90 }, juce::Colour (0xFF405060), 2, 1.0f },
        { "scaled", 0, 0, { 2, 3, 50, 30 }, juce::Colour (0xFF405060), 1, 1.5f },
    };
    for (const auto& c : cases)
    {
        const auto background = softwareBlitPicture (181, 90, 13u);
        auto viaJuce = background.createCopy(), direct = background.createCopy();
        auto prepare = [&c] (juce::Graphics& g)
        {
            g.setOrigin (c.originX, c.originY);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            if (c.clip == 1)
            {
                juce::RectangleList<int> clip ({ 0, 0, 40, 30 });
                clip.add ({ 55, 20, 70, 41 });
                clip.add ({ 130, 70, 60, 30 });
                g.reduceClipRegion (clip);
            }
            else if (c.clip == 2)
            {
                juce::Path round;
                round.addEllipse (20.0f, 10.0f, 120.0f, 70.0f);
                g.reduceClipRegion (round);
            }
        };
        {
            juce::Graphics g (viaJuce);
            prepare (g);
            g.setColour (c.colour);
            g.fillRect (c.area);
        }
        {
            juce::Graphics g (direct);
            prepare (g);
            g.setColour (c.colour);
            const bool straight = c.colour.isOpaque() && c.clip != 2 && c.scale == 1.0f;
            EXPECT_EQ (SoftwareTargetBlit (g).isAvailable(), straight) << c.name;
            fillRectOpaque (g, c.area, c.colour);
        }
        juce::String where;
        EXPECT_TRUE (softwareBlitSame (viaJuce, direct, where)) << c.name << " differs at " << where;
        EXPECT_EQ (softwareBlitSame (background, direct, where), c.colour.isTransparent())
            << c.name << (c.colour.isTransparent() ? " drew something" : " drew nothing");
    }
}

// An image whose known opaque part is copied and the rest blended draws what JUCE's blend of the
// whole image draws, wherever that part lies in the image: the rest is the bands above and below
// it and the pieces beside it. A part given partly outside the image counts only inside it.
TEST (SoftwareTargetBlit, DrawImageOpaqueAtCopiesItsOpaquePartAndBlendsTheRest)
{
    // A key face: opaque but for clear gaps at its sides and its rounded, partly covered bottom.
    auto face = juce::Image (juce::Image::ARGB, 40, 90, true, juce::SoftwareImageType());
    {
        juce::Graphics g (face);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff4f1ea), 0.0f, juce::Colour (0xffd9d4c8), 90.0f));
        juce::Path p;
        p.addRoundedRectangle (1.0f, -5.0f, 38.0f, 94.5f, 5.0f);
        g.fillPath (p);
    }
    const auto background = softwareBlitPicture (70, 120, 3u, true);
    const juce::Rectangle<int> parts[] = { { 1, 0, 38, 84 }, { 10, 10, 20, 30 }, { 0, 0, 40, 20 },
                                           { 5, 60, 30, 30 }, {}, { 30, 80, 40, 40 } };
    for (const auto part : parts)
    {
        // The part is made opaque where the face is not: a part said to be opaque must be.
        auto image = face.createCopy();
        image.clear (part.getIntersection ({ 0, 0, 1, 90 }), juce::Colours::darkred);
        image.clear (part.getIntersection ({ 39, 0, 1, 90 }), juce::Colours::darkred);
        image.clear (part.getIntersection ({ 0, 84, 40, 6 }), juce::Colours::darkred);
        auto viaJuce = background.createCopy(), direct = background.createCopy();
        {
            juce::Graphics g (viaJuce);
            g.reduceClipRegion ({ 3, 4, 60, 100 });
            g.drawImageAt (image, 17, 9);
        }
        {
            juce::Graphics g (direct);
            g.reduceClipRegion ({ 3, 4, 60, 100 });
            drawImageOpaqueAt (g, image, part, 17, 9);
        }
        juce::String where;
        EXPECT_TRUE (softwareBlitSame (viaJuce, direct, where)) << "part " << part.toString() << " differs at " << where;
    }
}
