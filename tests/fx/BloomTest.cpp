#include "fx/Bloom.h"
#include "fx/GlowColourField.h"
#include "fx/ImageReserve.h"
#include "engine/BackgroundJobs.h"
#include "fx/SoftwareTargetBlit.h"
#include "fx/StackBlur.h"
#include "look/LookTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace looktest;

namespace
{
class BloomTest : public LookTest
{
protected:
    static juce::Path square (float x, float y, float side)
    {
        juce::Path p;
        p.addRectangle (x, y, side, side);
        return p;
    }

    // A glow of a 20 px square in the middle of a 120 x 120 transparent image.
    static juce::Image glowImage (Bloom& bloom, juce::Colour colour, float radius, float intensity,
                                  juce::Path path = square (50.0f, 50.0f, 20.0f))
    {
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        bloom.drawGlow (g, path, colour, radius, intensity);
        return image;
    }

    static int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }
};

TEST_F (BloomTest, PresetsAndNamesOfEveryKind)
{
    struct Row { int kind; float f0, a0, f1, a1, f2, a2; const char* name; };
    const Row rows[] = {
        { Bloom::Key, 1.25f, 0.24f, 0.75f, 0.48f, 0.35f, 0.9f, "Bloom.render.Key" },
        { Bloom::Node, 0.65f, 0.2f, 0.42f, 0.44f, 0.2f, 0.9f, "Bloom.render.Node" },
        { Bloom::Pill, 0.55f, 0.18f, 0.35f, 0.4f, 0.15f, 0.85f, "Bloom.render.Pill" },
        { Bloom::Cell, 0.62f, 0.2f, 0.4f, 0.42f, 0.18f, 0.88f, "Bloom.render.Cell" },
        { Bloom::Beat, 0.7f, 0.22f, 0.45f, 0.44f, 0.2f, 0.9f, "Bloom.render.Beat" },
        { Bloom::Bar, 0.3f, 0.22f, 0.18f, 0.42f, 0.08f, 0.8f, "Bloom.render.Bar" },
        { 6, 0.6f, 0.2f, 0.4f, 0.42f, 0.18f, 0.88f, "Bloom.render.?" },
        { -1, 0.6f, 0.2f, 0.4f, 0.42f, 0.18f, 0.88f, "Bloom.render.?" },
    };
    for (const auto& r : rows)
    {
        const auto p = bloomPreset (r.kind);
        EXPECT_FLOAT_EQ (p[0].factor, r.f0) << r.name;
        EXPECT_FLOAT_EQ (p[0].alpha, r.a0) << r.name;
        EXPECT_FLOAT_EQ (p[1].factor, r.f1) << r.name;
        EXPECT_FLOAT_EQ (p[1].alpha, r.a1) << r.name;
        EXPECT_FLOAT_EQ (p[2].factor, r.f2) << r.name;
        EXPECT_FLOAT_EQ (p[2].alpha, r.a2) << r.name;
        EXPECT_EQ (bloomKindName (r.kind), r.name);
    }
}

TEST_F (BloomTest, LayerRadiiAreEvenOrOneAndFollowTheGlowAmount)
{
    struct Case { float factor, radius, amount; int expected; };
    const Case cases[] = {
        { 0.62f, 48.0f, 1.0f, 30 }, { 0.4f, 48.0f, 1.0f, 18 }, { 0.18f, 48.0f, 1.0f, 8 },
        { 1.0f, 2.5f, 1.0f, 2 },    // 2.5 rounds to even 2
        { 1.0f, 3.5f, 1.0f, 4 },    // 3.5 rounds to even 4
        { 1.0f, 5.0f, 1.0f, 4 },    { 0.08f, 10.0f, 1.0f, 1 }, { 1.0f, 1.4f, 1.0f, 1 },
        { 1.0f, 2.6f, 1.0f, 2 },    { 1.0f, 4.5f, 1.0f, 4 },   { 0.5f, 9.0f, 1.0f, 4 }, // 2.6, 4.5 (to even), 4.5
        { 1.0f, 10.0f, 0.5f, 4 },   { 1.0f, 10.0f, 2.0f, 20 }, { 1.0f, 0.0f, 1.0f, 1 },
        { 1.0f, 1.0e9f, 1.0f, maxGlowLayerRadius },
        { 1.0f, std::numeric_limits<float>::infinity(), 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        themePalette().glowAmount = c.amount;
        EXPECT_EQ (glowLayerRadius (c.factor, c.radius), c.expected) << c.factor << " x " << c.radius << " x " << c.amount;
    }

    // The widget's own glow amount wins while its override is active.
    themePalette().glowAmount = 1.0f;
    ColourOverrideScope scope (true, 0.5f, AccentPaint::solid (0xFF00FF00));
    EXPECT_FLOAT_EQ (effectiveGlowAmount(), 0.5f);
    EXPECT_EQ (glowLayerRadius (1.0f, 10.0f), 4);
}

TEST_F (BloomTest, PathHashSeesEighthsOfAPixel)
{
    EXPECT_EQ (pathHash (square (10.0f, 10.0f, 5.0f)), pathHash (square (10.0f, 10.0f, 5.0f)));
    EXPECT_NE (pathHash (square (10.0f, 10.0f, 5.0f)), pathHash (square (10.125f, 10.0f, 5.0f)));
    EXPECT_EQ (pathHash (square (10.0f, 10.0f, 5.0f)), pathHash (square (10.03f, 10.0f, 5.0f)));
    EXPECT_NE (pathHash (square (10.0f, 10.0f, 5.0f)), pathHash (square (10.0f, 10.0f, 6.0f)));
    EXPECT_NE (pathHash ({}), pathHash (square (0.0f, 0.0f, 1.0f)));
}

// Points are packed through 32-bit two's complement into the upper and lower halves, so a
// negative coordinate never spills its sign into the other half.
TEST_F (BloomTest, PathHashPacksNegativeCoordinatesWithoutSignExtension)
{
    juce::Path p;
    p.startNewSubPath (-1.0f, -2.0f);
    juce::uint64 expected = 0x14650fb0739d0383ull;
    expected = hashCombine (expected, (juce::uint64) juce::Path::Iterator::startNewSubPath);
    expected = hashCombine (expected, 0xFFFFFFF8FFFFFFF0ull);
    expected = hashCombine (expected, 0);
    expected = hashCombine (expected, 0);
    EXPECT_EQ (pathHash (p), expected);

    juce::Path q;
    q.startNewSubPath (3.0f, -0.5f);
    juce::uint64 expectedQ = 0x14650fb0739d0383ull;
    expectedQ = hashCombine (expectedQ, (juce::uint64) juce::Path::Iterator::startNewSubPath);
    expectedQ = hashCombine (expectedQ, 0x00000018FFFFFFFCull);
    expectedQ = hashCombine (expectedQ, 0);
    expectedQ = hashCombine (expectedQ, 0);
    EXPECT_EQ (pathHash (q), expectedQ);
}

// The cached area glow is keyed by the layer radii too: a new radius alone renders again.
TEST_F (BloomTest, RadiusChangeAloneRendersTheCachedGlowAgain)
{
    Bloom bloom (Bloom::Cell);
    bloom.setArea ({ 0, 0, 120, 120 }, 10);
    const auto small = glowImage (bloom, juce::Colours::white, 20.0f, 1.0f);
    EXPECT_EQ (bloom.getAreaRenderCount(), 1);
    glowImage (bloom, juce::Colours::white, 20.0f, 1.0f);
    EXPECT_EQ (bloom.getAreaRenderCount(), 1);
    const auto large = glowImage (bloom, juce::Colours::white, 40.0f, 1.0f);
    EXPECT_EQ (bloom.getAreaRenderCount(), 2);
    EXPECT_GT (alphaAt (large, 60, 35), alphaAt (small, 60, 35)) << "the wider halo reaches further";
}

TEST_F (BloomTest, DrawsNothingWithoutGlowOrInput)
{
    Bloom bloom (Bloom::Cell);
    auto empty = [] (const juce::Image& image) { return pixelsDifferentFrom (image, image.getBounds(), juce::Colours::transparentBlack, 0) == 0; };

    EXPECT_TRUE (empty (glowImage (bloom, juce::Colours::red, 0.0f, 1.0f)));
    EXPECT_TRUE (empty (glowImage (bloom, juce::Colours::red, 20.0f, 0.0f)));
    EXPECT_TRUE (empty (glowImage (bloom, juce::Colours::red, -3.0f, 1.0f)));

    juce::Image image (juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g (image);
        bloom.drawGlow (g, {}, juce::Colours::red, 20.0f, 1.0f);
    }
    EXPECT_TRUE (empty (image));

    themePalette().glowEnabled = false;
    EXPECT_TRUE (empty (glowImage (bloom, juce::Colours::red, 20.0f, 1.0f)));

    // A widget whose own glow is on still glows while the app's is off.
    {
        ColourOverrideScope scope (true, 1.0f, AccentPaint::solid (0xFFFF0000));
        EXPECT_FALSE (empty (glowImage (bloom, juce::Colours::red, 20.0f, 1.0f)));
    }
}

TEST_F (BloomTest, HaloFadesWithDistanceInTheGivenColour)
{
    Bloom bloom (Bloom::Cell);
    const auto image = glowImage (bloom, juce::Colours::red, 30.0f, 1.0f);
    EXPECT_FLOAT_EQ (bloom.getIntensity(), 1.0f);

    // The outer layer's blur radius is 0.62 x 30 = 18 px (even), so the halo ends 18 px out.
    const int near = alphaAt (image, 72, 60), mid = alphaAt (image, 77, 60), far = alphaAt (image, 82, 60);
    EXPECT_GT (near, mid);
    EXPECT_GT (mid, far);
    EXPECT_GT (far, 0);
    EXPECT_EQ (alphaAt (image, 89, 60), 0);

    const auto c = image.getPixelAt (72, 60);
    EXPECT_GT (c.getRed(), 100);
    EXPECT_EQ (c.getGreen(), 0);
    EXPECT_EQ (c.getBlue(), 0);

    // Half the intensity halves the halo (the layers are at most 0.88 alpha, so nothing clips).
    Bloom dim (Bloom::Cell);
    const auto half = glowImage (dim, juce::Colours::red, 30.0f, 0.5f);
    EXPECT_NEAR (alphaAt (half, 72, 60), near / 2, 8);
    EXPECT_FLOAT_EQ (dim.getIntensity(), 0.5f);
}

TEST_F (BloomTest, GlowAmountWidensTheHalo)
{
    Bloom normal (Bloom::Bar), strong (Bloom::Bar);
    const auto a = glowImage (normal, juce::Colours::white, 30.0f, 1.0f);
    themePalette().glowAmount = 3.0f;
    const auto b = glowImage (strong, juce::Colours::white, 30.0f, 1.0f);

    EXPECT_EQ (alphaAt (a, 82, 60), 0) << "Bar's outer layer is 0.3 x 30 = 8 px";
    EXPECT_GT (alphaAt (b, 82, 60), 0);
}

TEST_F (BloomTest, MasksAreReusedUntilThePathOrRadiusChanges)
{
    Bloom bloom (Bloom::Node);
    glowImage (bloom, juce::Colours::white, 20.0f, 1.0f);
    const int first = bloom.getShadows().getMaskRenderCount();
    EXPECT_EQ (first, 3);

    glowImage (bloom, juce::Colours::blue, 20.0f, 0.6f);
    EXPECT_EQ (bloom.getShadows().getMaskRenderCount(), first) << "colour and intensity only re-tint";

    glowImage (bloom, juce::Colours::blue, 40.0f, 0.6f);
    EXPECT_EQ (bloom.getShadows().getMaskRenderCount(), first + 3);
}

// The halo is composited once and blitted; it must look like the three layers painted one
// after another through their masks, and an unchanged glow must not be composited again.
// (Radius 8 keeps the innermost blur below 3 px, so the halo is made at full resolution; the
// half-resolution halo is held against the same reference in the glow gallery tests.)
TEST_F (BloomTest, CompositedHaloMatchesLayerByLayerPaintingAndIsReused)
{
    Bloom bloom (Bloom::Key);
    const auto path = square (50.0f, 50.0f, 20.0f);
    const juce::Colour background (0xFF202830), colour (0xFFFF5B5B);

    juce::Image drawn (juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g (drawn);
        g.fillAll (background);
        bloom.drawGlow (g, path, colour, 8.0f, 1.0f);
    }
    const auto& shadows = bloom.getShadows();
    EXPECT_EQ (shadows.getCompositeCount(), 1);

    // Reference: each layer's blurred mask filled in its colour, outer layer first.
    juce::Image reference (juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g (reference);
        g.fillAll (background);
        for (int i = 0; i < GlowShadows::numLayers; ++i)
        {
            const int r = shadows.getRadius (i);
            juce::Image mask (juce::Image::SingleChannel, 120, 120, true, juce::SoftwareImageType());
            {
                juce::Graphics mg (mask);
                mg.setColour (juce::Colours::white);
                mg.fillPath (path);
            }
            stackBlur (mask, r);
            g.setColour (shadows.getColour (i));
            g.drawImageAt (mask, 0, 0, true);
        }
    }
    int worst = 0, lit = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto a = drawn.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                std::abs (a.getBlue() - b.getBlue()) });
            lit += a != background ? 1 : 0;
        }
    EXPECT_LE (worst, 3) << "rounding only";
    EXPECT_GT (lit, 1000) << "the halo was drawn";
    EXPECT_FALSE (shadows.isHalfResolution());

    glowImage (bloom, colour, 8.0f, 1.0f);
    EXPECT_EQ (shadows.getCompositeCount(), 1) << "same path and colours: the halo is reused";
    glowImage (bloom, juce::Colours::blue, 8.0f, 1.0f);
    EXPECT_EQ (shadows.getCompositeCount(), 2) << "a new colour composites the same masks again";
    EXPECT_EQ (shadows.getMaskRenderCount(), 3);
}

TEST_F (BloomTest, GlowBlendedStraightIntoTheTargetMatchesJucesBlit)
{
    // At scale 1 the glow goes straight into a software target's pixels: JUCE's blit (the direct
    // blend switched off) must give the same pixels over an opaque picture, at an offset and
    // through a clip with holes in it, as a keyboard's lit key faces make. Kept as one image over
    // an area (as a keyboard's glow in several colours is) and blitted, or drawn on its own: a
    // small radius makes the halo at full resolution, a larger one at half resolution, doubled
    // run by run into the target inside the clip.
    struct Case
    {
        float radius;
        bool area;
    };
    for (const auto c : { Case { 8.0f, true }, Case { 8.0f, false }, Case { 20.0f, true }, Case { 20.0f, false } })
    {
        const auto paint = [c]
        {
            Bloom bloom (Bloom::Key);
            if (c.area)
                bloom.setArea ({ 0, 0, 140, 130 }, 10);
            juce::Image image (juce::Image::ARGB, 160, 140, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xFF202830));
            g.setOrigin (13, 7);
            g.excludeClipRegion ({ 50, 50, 20, 20 });
            g.excludeClipRegion ({ 75, 20, 9, 90 });
            bloom.drawGlow (g, square (50.0f, 50.0f, 20.0f), juce::Colour (0xFFFF5B5B), c.radius, 1.0f);
            return std::pair { image, bloom.getShadows().isHalfResolution() };
        };
        const auto [direct, half] = paint();
        SoftwareTargetBlit::setEnabledForTesting (false);
        const auto reference = paint().first;
        SoftwareTargetBlit::setEnabledForTesting (true);
        int differing = 0, lit = 0;
        for (int y = 0; y < direct.getHeight(); ++y)
            for (int x = 0; x < direct.getWidth(); ++x)
            {
                differing += direct.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
                lit += direct.getPixelAt (x, y) != juce::Colour (0xFF202830) ? 1 : 0;
            }
        SCOPED_TRACE (testing::Message() << "radius " << c.radius << (c.area ? " over an area" : " on its own"));
        EXPECT_EQ (half, c.radius > 10.0f);
        EXPECT_EQ (differing, 0);
        EXPECT_GT (lit, 500) << "the halo was drawn";
        EXPECT_EQ (direct.getPixelAt (13 + 79, 7 + 60), juce::Colour (0xFF202830)) << "nothing drawn in the clip's hole";
    }
}

TEST_F (BloomTest, AreaAtAFractionalPixelOffsetClearsTheLastHaloBeforeTheNext)
{
    // At a pixel scale of 1.5 an area at x = y = 1 starts half a device pixel in: the halo is
    // drawn into the area image through a transform, and only the part the last halo touched is
    // cleared for the next. A glow that moves must leave nothing behind where it was.
    Bloom bloom (Bloom::Node);
    bloom.setArea ({ 1, 1, 118, 118 }, 4);
    auto paint = [&bloom] (juce::Path path)
    {
        juce::Image image (juce::Image::ARGB, 180, 180, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        bloom.drawGlow (g, path, juce::Colours::white, 12.0f, 1.0f);
        return image;
    };
    const auto first = paint (square (15.0f, 15.0f, 10.0f));
    const auto second = paint (square (90.0f, 90.0f, 10.0f));
    EXPECT_GT (alphaAt (first, 30, 30), 0) << "the first glow was drawn";
    EXPECT_GT (alphaAt (second, 142, 142), 0) << "the second glow was drawn";
    EXPECT_EQ (bloom.getAreaRenderCount(), 2);
    int left = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x)
            left += alphaAt (second, x, y) != 0 ? 1 : 0;
    EXPECT_EQ (left, 0) << "pixels of the first glow left in the second picture";
}

// Halos that move about an area, far apart and then overlapping, at whole-pixel offsets (the
// halo written straight into the area image) and at a fractional one (drawn through a
// transform): each picture, and the area image, is exactly what a fresh glow makes for that
// path alone.
TEST_F (BloomTest, AreaHalosThatMoveLeaveNothingOfTheLastBehind)
{
    struct Case
    {
        const char* what;
        float scale;
        juce::Rectangle<int> area;
        int spread;
    };
    const std::vector<Case> cases {
        { "whole pixels", 1.0f, { 0, 0, 160, 160 }, 6 },
        { "whole pixels at twice the scale, faded edge", 2.0f, { 3, 2, 110, 110 }, 12 },
        { "half a pixel in", 1.5f, { 1, 1, 118, 118 }, 4 },
    };
    const std::vector<juce::Path> moves { square (15.0f, 15.0f, 10.0f), square (80.0f, 80.0f, 14.0f),
                                          square (70.0f, 85.0f, 18.0f), square (20.0f, 60.0f, 8.0f) };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto paint = [&c] (Bloom& bloom, const juce::Path& path)
        {
            juce::Image image (juce::Image::ARGB, 240, 240, true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            bloom.drawGlow (g, path, juce::Colours::white, 12.0f, 1.0f);
            return image;
        };
        Bloom moving (Bloom::Node);
        moving.setArea (c.area, c.spread);
        for (const auto& path : moves)
        {
            const auto drawn = paint (moving, path);
            Bloom fresh (Bloom::Node);
            fresh.setArea (c.area, c.spread);
            const auto expected = paint (fresh, path);
            EXPECT_EQ (harmolux::test::largestChannelDifference (drawn, expected, drawn.getBounds()), 0)
                << "move " << (&path - moves.data());
            // The area image too, which is only blitted where the halo is: clear everywhere else,
            // so that a later halo drawn over it in another way finds nothing left there.
            const auto& kept = moving.getCachedImage();
            ASSERT_TRUE (kept.isValid());
            EXPECT_EQ (harmolux::test::largestChannelDifference (kept, fresh.getCachedImage(), kept.getBounds()), 0)
                << "area image after move " << (&path - moves.data());
            EXPECT_GT (alphaAt (drawn, juce::roundToInt (path.getBounds().getCentreX() * c.scale),
                                juce::roundToInt (path.getBounds().getCentreY() * c.scale) - juce::roundToInt (7.0f * c.scale)), 0)
                << "the halo shows beside the square";
        }
        EXPECT_EQ (moving.getAreaRenderCount(), (int) moves.size());
    }
}

// A glow whose owner keeps its own picture of it is drawn straight into a software target at
// scale 1: the same pixels as through the area image, over an opaque picture at an offset and
// through a clip with holes, for halos that move about the area, cross its faded edge and
// reach past it. Where it cannot go straight (another scale, a halo at full resolution) it
// goes through the area image as before. A glow drawn straight lets the area image go, and one
// drawn through the area image again after straight ones finds nothing of an earlier one there.
TEST_F (BloomTest, AGlowDrawnOnceGoesStraightIntoTheTargetWithTheAreaImagesPixels)
{
    struct Case
    {
        const char* what;
        float scale, radius;
        bool straight; // drawn straight, without the area image
    };
    const Case cases[] { { "half resolution at scale 1", 1.0f, 24.0f, true },
                         { "full resolution at scale 1", 1.0f, 3.0f, false },
                         { "half resolution at scale 2", 2.0f, 12.0f, false } };
    const std::vector<juce::Path> moves { square (15.0f, 15.0f, 10.0f), square (80.0f, 80.0f, 14.0f), square (2.0f, 60.0f, 18.0f),
                                          square (100.0f, 104.0f, 12.0f), square (20.0f, 60.0f, 8.0f) };
    const juce::Colour under (0xFF202830);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto paint = [&c, under] (Bloom& bloom, const juce::Path& path)
        {
            juce::Image image (juce::Image::ARGB, 280, 280, true);
            juce::Graphics g (image);
            g.fillAll (under);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.setOrigin (9, 5);
            g.excludeClipRegion ({ 40, 40, 12, 12 });
            g.excludeClipRegion ({ 70, 10, 7, 100 });
            bloom.drawGlow (g, path, juce::Colour (0xFF7FD4FF), c.radius, 1.0f);
            return image;
        };
        Bloom once (Bloom::Node), kept (Bloom::Node);
        for (auto* b : { &once, &kept })
            b->setArea ({ 4, 6, 112, 114 }, 16);
        // A glow through the area image first.
        paint (once, square (90.0f, 20.0f, 10.0f));
        ASSERT_TRUE (once.getCachedImage().isValid());
        once.setPaintedOnce (true);
        int lastRenders = 1;
        for (const auto& path : moves)
        {
            const auto straight = paint (once, path), viaImage = paint (kept, path);
            const auto move = (int) (&path - moves.data());
            EXPECT_EQ (harmolux::test::largestChannelDifference (straight, viaImage, straight.getBounds()), 0) << "move " << move;
            int lit = 0;
            for (int y = 0; y < straight.getHeight(); ++y)
                for (int x = 0; x < straight.getWidth(); ++x)
                    lit += straight.getPixelAt (x, y) != under ? 1 : 0;
            EXPECT_GT (lit, 50) << "move " << move << ": the halo was drawn";
            EXPECT_EQ (once.getAreaRenderCount(), ++lastRenders) << "every glow drawn once is made";
        }
        EXPECT_EQ (once.getCachedImage().isValid(), ! c.straight) << "a glow drawn straight lets the area image go";
        // Through the area image again: nothing of the glows before shows.
        once.setPaintedOnce (false);
        const auto last = square (60.0f, 30.0f, 10.0f);
        Bloom fresh (Bloom::Node);
        fresh.setArea ({ 4, 6, 112, 114 }, 16);
        EXPECT_EQ (harmolux::test::largestChannelDifference (paint (once, last), paint (fresh, last), { 0, 0, 280, 280 }), 0);
    }
}

TEST_F (BloomTest, AreaWithSpreadFadesToTheBorder)
{
    const auto big = square (30.0f, 30.0f, 60.0f);
    Bloom bloom (Bloom::Key);
    bloom.setArea ({ 0, 0, 120, 120 }, 30);
    const auto image = glowImage (bloom, juce::Colours::white, 40.0f, 1.0f, big);

    ASSERT_TRUE (bloom.getCachedImage().isValid());
    EXPECT_EQ (bloom.getCachedImage().getWidth(), 120);
    for (int i = 0; i < 120; i += 7)
    {
        EXPECT_EQ (alphaAt (image, i, 0), 0);
        EXPECT_EQ (alphaAt (image, 0, i), 0);
        EXPECT_EQ (alphaAt (image, 119, i), 0);
    }
    EXPECT_GT (alphaAt (image, 60, 40), 0);

    Bloom unfaded (Bloom::Key);
    const auto plain = glowImage (unfaded, juce::Colours::white, 40.0f, 1.0f, big);
    EXPECT_GT (alphaAt (image, 60, 15), 0);
    EXPECT_NEAR (alphaAt (image, 60, 15), alphaAt (plain, 60, 15) / 2, 2) << "half way into the fade: half the light";
    EXPECT_EQ (alphaAt (image, 60, 45), alphaAt (plain, 60, 45)) << "no fade beyond the spread";
    EXPECT_FALSE (unfaded.getCachedImage().isValid()) << "without area and spread the halo is drawn directly";
}

// Told its owner's new size, a glow makes its masks and half-resolution halos there in images
// made ahead, with the pixels of a glow that makes its own: a larger halo after a smaller one,
// a smaller after a larger (whose pixels are still in the images), pieces and whole paths.
TEST_F (BloomTest, AGlowToldItsOwnersNewSizeDrawsThereInImagesMadeAhead)
{
    auto ellipse = [] (float x, float y, float d)
    {
        juce::Path p;
        p.addEllipse (x, y, d, d);
        return p;
    };
    auto draw = [] (Bloom& bloom, const std::vector<juce::Path>& pieces, bool asPieces, int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        if (asPieces)
        {
            bloom.drawGlowOfPieces (g, pieces, juce::Colours::orange, 24.0f, 1.0f);
        }
        else
        {
            juce::Path whole;
            for (const auto& piece : pieces)
                whole.addPath (piece);
            bloom.drawGlow (g, whole, juce::Colours::orange, 24.0f, 1.0f);
        }
        return image;
    };

    Bloom bloom (Bloom::Node);
    bloom.expectOwnerSize (100, 100);
    draw (bloom, { ellipse (20.0f, 20.0f, 40.0f) }, true, 100);
    const int ownBefore = bloom.getShadows().getOwnImageCount();
    EXPECT_GT (ownBefore, 0) << "nothing was made ahead for the first size";

    bloom.expectOwnerSize (260, 260);
    ASSERT_TRUE (harmolux::waitForBackgroundJobs (10000));
    const struct
    {
        std::vector<juce::Path> pieces;
        bool asPieces;
    } cases[] = {
        { { ellipse (0.0f, 0.0f, 60.0f), ellipse (170.0f, 180.0f, 80.0f) }, true }, // corner to corner
        { { ellipse (120.0f, 120.0f, 20.0f) }, true },                              // small, after it
        { { ellipse (200.0f, 10.0f, 60.0f), ellipse (10.0f, 200.0f, 50.0f) }, false },
        { { ellipse (100.0f, 100.0f, 30.0f) }, false },
    };
    for (const auto& c : cases)
    {
        const auto drawn = draw (bloom, c.pieces, c.asPieces, 260);
        Bloom fresh (Bloom::Node);
        const auto expected = draw (fresh, c.pieces, c.asPieces, 260);
        ASSERT_TRUE (bloom.getShadows().isHalfResolution());
        int wrong = 0, lit = 0;
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 260; ++x)
            {
                wrong += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
                lit += expected.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0);
        EXPECT_GT (lit, 1000) << "the halo was drawn";
    }
    EXPECT_EQ (bloom.getShadows().getOwnImageCount(), ownBefore) << "every mask and halo at the new size was made ahead";
}

// A half-resolution halo goes straight into the area's image, cut where it reaches past the
// area: the image must hold exactly the halo's coverage (the colour field only tints), and the
// area image comes from the owner's reserve when it has one of that size.
TEST_F (BloomTest, HalfResolutionHaloIsWrittenStraightIntoTheAreaImage)
{
    const juce::Rectangle<int> area (7, 5, 100, 90);
    ImageReserve reserve;
    reserve.ask (area.getWidth(), area.getHeight(), 1);
    ASSERT_TRUE (harmolux::waitForBackgroundJobs (10000));
    ASSERT_EQ (reserve.ready(), 1);

    Bloom bloom (Bloom::Node);
    bloom.setImageReserve (&reserve);
    bloom.setArea (area, 0);
    bloom.setColourFunction ([] (juce::Point<float>) { return juce::Colours::white; }, 1);
    juce::Path node;
    node.addEllipse (10.0f, 70.0f, 30.0f, 30.0f); // near the area's bottom left corner
    juce::Image drawn (juce::Image::ARGB, 120, 110, true);
    {
        juce::Graphics g (drawn);
        bloom.drawGlow (g, node, juce::Colours::white, 20.0f, 1.0f);
    }
    EXPECT_EQ (reserve.ready(), 0) << "the area image came from the reserve";
    ASSERT_TRUE (bloom.getShadows().isHalfResolution());

    GlowShadows reference;
    for (int i = 0; i < GlowShadows::numLayers; ++i)
    {
        reference.setColour (i, bloom.getShadows().getColour (i));
        reference.setRadius (i, bloom.getShadows().getRadius (i));
    }
    juce::Point<int> origin;
    const auto halo = reference.prepare (node, nullptr, 1.0f, origin);
    ASSERT_TRUE (halo.isValid());
    ASSERT_FALSE (area.contains (juce::Rectangle<int> (origin.x, origin.y, halo.getWidth(), halo.getHeight())))
        << "the halo reaches past the area";

    const auto& image = bloom.getCachedImage();
    ASSERT_EQ (image.getBounds(), area.withZeroOrigin());
    int wrong = 0, lit = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const juce::Point<int> inHalo (x + area.getX() - origin.x, y + area.getY() - origin.y);
            const auto expected = halo.getBounds().contains (inHalo) ? halo.getPixelAt (inHalo.x, inHalo.y) : juce::Colour();
            wrong += image.getPixelAt (x, y).getAlpha() != expected.getAlpha() ? 1 : 0;
            lit += expected.getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_EQ (wrong, 0);
    EXPECT_GT (lit, 1000) << "the halo was drawn";
}

TEST_F (BloomTest, EdgeFadeScalesEveryChannelByTheNearestBordersWeight)
{
    // A wide area that is not square: rows and columns reach the fade at different depths, and
    // the corners fade by the nearer border.
    constexpr int W = 120, H = 100, spread = 30;
    const auto shape = square (30.0f, 20.0f, 60.0f);
    const juce::Colour colour (0xffff8020);
    Bloom faded (Bloom::Key);
    faded.setArea ({ 0, 0, W, H }, spread);
    const auto image = glowImage (faded, colour, 40.0f, 1.0f, shape);
    Bloom plain (Bloom::Key);
    const auto reference = glowImage (plain, colour, 40.0f, 1.0f, shape);

    const juce::Image::BitmapData got (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData want (reference, juce::Image::BitmapData::readOnly);
    int mismatches = 0, fadedLit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const int d = std::min ({ x, y, W - 1 - x, H - 1 - y });
            const double t = (double) d / (double) spread;
            const int k = d >= spread ? 256 : 1 + (int) std::floor (255.0 * t * t * (3.0 - 2.0 * t));
            const auto* g = got.getPixelPointer (x, y);
            const auto* r = want.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                if (g[c] != (r[c] * k) >> 8)
                    ++mismatches;
            if (d < spread && r[3] != 0)
                ++fadedLit;
        }
    EXPECT_GT (fadedLit, 2000) << "the halo reaches well into the fade";
    EXPECT_EQ (mismatches, 0) << "each premultiplied channel is (c * k) >> 8 with the smoothstep weight of the nearest border";
}

TEST_F (BloomTest, ColourFieldTintsAndIsCachedByItsHash)
{
    Bloom bloom (Bloom::Cell);
    bloom.setArea ({ 0, 0, 120, 120 }, 0);

    GlowColourField field (30.0f);
    field.addRect ({ 20.0f, 50.0f, 20.0f, 20.0f }, 0xFFFF0000);
    field.addRect ({ 80.0f, 50.0f, 20.0f, 20.0f }, 0xFF0000FF);
    field.applyTo (bloom);
    ASSERT_TRUE (bloom.hasColourFunction());

    juce::Path cells;
    cells.addRectangle (20.0f, 50.0f, 20.0f, 20.0f);
    cells.addRectangle (80.0f, 50.0f, 20.0f, 20.0f);

    auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        bloom.drawGlow (g, cells, juce::Colours::white, 30.0f, 1.0f);
        return image;
    };

    const auto image = draw();
    // Every tinted pixel is the field's colour, sampled every 4 px and blended bilinearly,
    // times the halo's alpha (premultiplied).
    int worst = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto px = juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).getPixelColour (x, y);
            const auto a = px.getAlpha();
            if (a == 0)
                continue;
            const float fx = (float) (x % 4) / 4.0f, fy = (float) (y % 4) / 4.0f;
            const float x0 = (float) (x / 4 * 4), y0 = (float) (y / 4 * 4);
            const juce::Colour c00 = field.colourAt ({ x0, y0 }), c01 = field.colourAt ({ x0 + 4.0f, y0 }),
                               c10 = field.colourAt ({ x0, y0 + 4.0f }), c11 = field.colourAt ({ x0 + 4.0f, y0 + 4.0f });
            auto expected = [&] (juce::uint8 (juce::Colour::*channel)() const noexcept)
            {
                const double top = (c00.*channel)() + ((c01.*channel)() - (c00.*channel)()) * fx;
                const double bottom = (c10.*channel)() + ((c11.*channel)() - (c10.*channel)()) * fx;
                return (top + (bottom - top) * fy) * a / 255.0;
            };
            // getPixelColour un-premultiplies: compare premultiplied values.
            const auto pre = px.getPixelARGB();
            worst = std::max ({ worst, (int) std::lround (std::abs (pre.getRed() - expected (&juce::Colour::getRed))),
                                (int) std::lround (std::abs (pre.getGreen() - expected (&juce::Colour::getGreen))),
                                (int) std::lround (std::abs (pre.getBlue() - expected (&juce::Colour::getBlue))) });
        }
    EXPECT_LE (worst, 1);

    const auto left = image.getPixelAt (30, 44), right = image.getPixelAt (90, 44);
    EXPECT_GT (left.getRed(), 3 * left.getBlue() + 10);
    EXPECT_GT (right.getBlue(), 3 * right.getRed() + 10);
    EXPECT_EQ (bloom.getAreaRenderCount(), 1);

    draw();
    EXPECT_EQ (bloom.getAreaRenderCount(), 1) << "same inputs: the cached image is drawn again";

    GlowColourField moved (30.0f);
    moved.addRect ({ 20.0f, 50.0f, 20.0f, 20.0f }, 0xFFFF0000);
    moved.addRect ({ 80.0f, 50.0f, 20.0f, 20.0f }, 0xFF00FF00);
    moved.applyTo (bloom);
    draw();
    EXPECT_EQ (bloom.getAreaRenderCount(), 2);

    // One colour: no function; an area with a spread is cached the same way, and a new
    // colour renders it again.
    GlowColourField single (30.0f);
    single.addRect ({ 20.0f, 50.0f, 20.0f, 20.0f }, 0xFFFF0000);
    single.applyTo (bloom);
    EXPECT_FALSE (bloom.hasColourFunction());
    bloom.setArea ({ 0, 0, 120, 120 }, 10);
    const auto faded = draw();
    draw();
    EXPECT_EQ (bloom.getAreaRenderCount(), 3);
    EXPECT_EQ (faded.getPixelAt (30, 44).getARGB(), draw().getPixelAt (30, 44).getARGB());
    juce::Image red (juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g (red);
        bloom.drawGlow (g, cells, juce::Colours::red, 30.0f, 1.0f);
    }
    EXPECT_EQ (bloom.getAreaRenderCount(), 4);
    EXPECT_GT (red.getPixelAt (30, 44).getRed(), 3 * red.getPixelAt (30, 44).getGreen() + 10);
}

TEST_F (BloomTest, StrokeGlowFollowsTheLine)
{
    Bloom bloom (Bloom::Bar);
    juce::Path line;
    line.startNewSubPath (10.0f, 60.0f);
    line.lineTo (110.0f, 60.0f);

    juce::Image image (juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g (image);
        bloom.drawStrokeGlow (g, line, juce::Colours::white, 30.0f, juce::PathStrokeType (2.0f));
    }
    EXPECT_GT (alphaAt (image, 60, 64), 0);
    EXPECT_EQ (alphaAt (image, 60, 90), 0);
    EXPECT_FLOAT_EQ (bloom.getIntensity(), 1.0f);
}
} // namespace
