// A gallery of every kind's CPU glow, filled and stroked, at glow amounts 0.2, 0.6 and 1.0,
// with and without an edge fade and a three-colour field, in the dark and the light theme.
// Written to build/test-output/glow-gallery-dark.png and -light.png; each cell is checked for
// banding, for a hard cut at the area's border, and for colours that blend between sources.

#include "fx/Bloom.h"
#include "fx/GlowColourField.h"
#include "fx/GlowShadows.h"
#include "fx/StackBlur.h"
#include "look/LookTestSupport.h"

#include <cmath>

using namespace looktest;

namespace
{
constexpr int cellW = 150, cellH = 90;
const juce::uint32 sourceColours[] = { 0xFFFF3030, 0xFF30FF30, 0xFF3070FF };

struct Cell
{
    int kind;
    bool stroked;
    float amount;
    bool fade;
    bool field;
};

juce::Path cellPath (bool stroked)
{
    juce::Path p;
    if (stroked)
    {
        p.startNewSubPath (30.0f, 50.0f);
        p.lineTo (75.0f, 38.0f);
        p.lineTo (120.0f, 50.0f);
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            p.addRoundedRectangle (25.0f + 40.0f * (float) i, 35.0f, 20.0f, 20.0f, 3.0f);
    }
    return p;
}

// Renders one cell's glow alone into a transparent image (for the checks) and returns it.
juce::Image renderCell (const Cell& c)
{
    themePalette().glowAmount = c.amount;
    Bloom bloom ((Bloom::Kind) c.kind);
    bloom.setArea ({ 0, 0, cellW, cellH }, c.fade ? 14 : 0);
    if (c.field)
    {
        GlowColourField field (24.0f);
        for (int i = 0; i < 3; ++i)
            field.addRect ({ 25.0f + 40.0f * (float) i, 35.0f, 20.0f, 20.0f }, sourceColours[i]);
        field.applyTo (bloom);
    }
    juce::Image image (juce::Image::ARGB, cellW, cellH, true);
    juce::Graphics g (image);
    const auto path = cellPath (c.stroked);
    if (c.stroked)
        bloom.drawStrokeGlow (g, path, juce::Colour (sourceColours[0]), 24.0f, juce::PathStrokeType (3.0f));
    else
        bloom.drawGlow (g, path, juce::Colour (sourceColours[0]), 24.0f, 1.0f);
    return image;
}

class GlowGallery : public LookTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (GlowGallery, EveryKindGlowsSmoothlyAndBlendsItsColours)
{
    const int theme = GetParam();
    setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
    const juce::Colour background (theme == 0 ? 0xFF0B0B0D : 0xFFFFFFFF);

    std::vector<Cell> cells;
    for (int kind = 0; kind < 6; ++kind)
        for (bool stroked : { false, true })
            for (float amount : { 0.2f, 0.6f, 1.0f })
                for (bool fade : { false, true })
                    for (bool field : { false, true })
                        cells.push_back ({ kind, stroked, amount, fade, field });

    const int columns = 12;
    juce::Image gallery (juce::Image::ARGB, columns * cellW, (int) cells.size() / columns * cellH, true);
    juce::Graphics gg (gallery);
    gg.fillAll (background);

    for (size_t n = 0; n < cells.size(); ++n)
    {
        const auto& c = cells[n];
        const auto label = bloomKindName (c.kind) + (c.stroked ? " stroked" : " filled") + " amount "
                           + juce::String (c.amount) + (c.fade ? " fade" : "") + (c.field ? " field" : "");
        const auto glow = renderCell (c);
        gg.drawImageAt (glow, (int) (n % columns) * cellW, (int) (n / columns) * cellH);
        gg.setColour (juce::Colours::white.withAlpha (0.9f));
        gg.strokePath (cellPath (c.stroked), juce::PathStrokeType (c.stroked ? 3.0f : 1.0f),
                       juce::AffineTransform::translation ((float) (n % columns) * cellW, (float) (n / columns) * cellH));

        // No banding: going out from the shape (straight down from the middle) the halo only
        // fades, in steps no larger than a smooth falloff takes.
        const int below = c.stroked ? 41 : 56;
        int previous = 256, worstStep = 0, rises = 0;
        for (int y = below; y < cellH; ++y)
        {
            const int a = glow.getPixelAt (75, y).getAlpha();
            if (a > previous + 1)
                ++rises;
            if (previous <= 255)
                worstStep = std::max (worstStep, previous - a);
            previous = a;
        }
        EXPECT_EQ (rises, 0) << label;
        EXPECT_LE (worstStep, 40) << label;
        if (c.amount >= 0.6f)
        {
            EXPECT_GT (glow.getPixelAt (75, below).getAlpha(), 0) << label << ": there is a halo";
        }

        // No hard cut: with the edge fade the halo reaches the area's border at 0, and the
        // pixels next to it are faint.
        if (c.fade)
            for (int x = 0; x < cellW; x += 3)
            {
                EXPECT_EQ (glow.getPixelAt (x, cellH - 1).getAlpha(), 0) << label;
                EXPECT_EQ (glow.getPixelAt (x, 0).getAlpha(), 0) << label;
                EXPECT_LE (glow.getPixelAt (x, cellH - 3).getAlpha(), 12) << label;
            }

        // Colours blend: across the gap between the red and the green source the halo turns
        // from red to green step by step.
        if (c.field)
        {
            std::vector<float> greenShare;
            for (int x = 46; x < 65; ++x)
            {
                const auto p = glow.getPixelAt (x, 45);
                if (p.getAlpha() > 8)
                    greenShare.push_back ((float) p.getGreen() / juce::jmax (1.0f, (float) (p.getGreen() + p.getRed())));
            }
            if (c.amount >= 0.6f)
            {
                EXPECT_GE (greenShare.size(), 3u) << label;
            }
            if (greenShare.size() >= 3)
            {
                EXPECT_LT (greenShare.front(), 0.5f) << label;
                EXPECT_GT (greenShare.back(), greenShare.front()) << label;
                for (size_t i = 1; i < greenShare.size(); ++i)
                    EXPECT_GE (greenShare[i], greenShare[i - 1] - 0.08f) << label << " at " << i;
            }
        }
    }
    harmolux::test::savePng (gallery, theme == 0 ? "glow-gallery-dark" : "glow-gallery-light");
}

INSTANTIATE_TEST_SUITE_P (Themes, GlowGallery, ::testing::Values (0, 1));

// The halo made at half resolution (innermost blur of 3 px or more) against the same layers
// blurred at full resolution and painted one after another: the two pictures may differ only
// by a little, nowhere by a visible step.
class GlowHalfResolution : public LookTest
{
};

TEST_F (GlowHalfResolution, HaloMatchesTheFullResolutionLayers)
{
    for (int kind : { (int) Bloom::Key, (int) Bloom::Bar })
    {
        Bloom bloom ((Bloom::Kind) kind);
        juce::Path path;
        path.addRoundedRectangle (60.0f, 50.0f, 40.0f, 60.0f, 4.0f);
        const juce::Colour colour (0xFFFF5B5B);
        const float radius = kind == Bloom::Key ? 24.0f : 48.0f;

        juce::Image drawn (juce::Image::ARGB, 160, 160, true);
        {
            juce::Graphics g (drawn);
            bloom.drawGlow (g, path, colour, radius, 1.0f);
        }
        const auto& shadows = bloom.getShadows();
        ASSERT_TRUE (shadows.isHalfResolution()) << kind;

        juce::Image reference (juce::Image::ARGB, 160, 160, true);
        {
            juce::Graphics g (reference);
            for (int i = 0; i < GlowShadows::numLayers; ++i)
            {
                juce::Image mask (juce::Image::SingleChannel, 160, 160, true, juce::SoftwareImageType());
                {
                    juce::Graphics mg (mask);
                    mg.setColour (juce::Colours::white);
                    mg.fillPath (path);
                }
                stackBlur (mask, shadows.getRadius (i));
                g.setColour (shadows.getColour (i));
                g.drawImageAt (mask, 0, 0, true);
            }
        }
        int worst = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x)
                worst = std::max (worst, std::abs (drawn.getPixelAt (x, y).getAlpha() - reference.getPixelAt (x, y).getAlpha()));
        EXPECT_LE (worst, 16) << bloomKindName (kind);

        juce::Image pair (juce::Image::ARGB, 320, 160, true);
        {
            juce::Graphics g (pair);
            g.fillAll (juce::Colour (0xFF0B0B0D));
            g.drawImageAt (reference, 0, 0);
            g.drawImageAt (drawn, 160, 0);
        }
        harmolux::test::savePng (pair, "glow-full-vs-half-" + bloomKindName (kind).fromLastOccurrenceOf (".", false, false));
    }
}
} // namespace
