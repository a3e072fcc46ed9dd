// The waveform's half-resolution halo: its radius-1 blur against the generic stack blur, and the
// halo against the full-resolution glow renderer it stands in for.

#include "AudioWidgetTestSupport.h"

#include "fx/Bloom.h"
#include "fx/StackBlur.h"
#include "widgets/audio/WaveformGlow.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using namespace audiotest;

class WaveformHalo : public AudioWidgetTest
{
};

/** A waveform-like envelope: a band around the middle whose half height swings with x. */
juce::Path waveHaloEnvelope (int width, int height)
{
    juce::Path p;
    const float centre = (float) height * 0.5f;
    auto halfHeight = [&] (int x) { return 6.0f + 30.0f * (float) std::abs (std::sin ((double) x * 0.05)) + (float) (x % 3); };
    p.startNewSubPath (0.0f, centre);
    for (int x = 0; x < width; ++x)
        p.lineTo ((float) x, centre - halfHeight (x));
    for (int x = width - 1; x >= 0; --x)
        p.lineTo ((float) x, centre + halfHeight (x));
    p.closeSubPath();
    return p;
}

/** Opaque colours drifting from red through green to blue along the columns. */
std::vector<juce::uint32> waveHaloColours (int columns)
{
    std::vector<juce::uint32> colours ((size_t) columns);
    for (int x = 0; x < columns; ++x)
        colours[(size_t) x] = juce::Colour::fromHSV ((float) x / (float) columns * 0.66f, 0.9f, 1.0f, 1.0f).getARGB();
    return colours;
}
} // namespace

TEST_F (WaveformHalo, RadiusOneBlurMatchesTheStackBlurPixelForPixel)
{
    juce::Random random (26);
    std::vector<juce::uint16> scratch;
    for (auto size : { juce::Point<int> (1, 1), juce::Point<int> (1, 9), juce::Point<int> (9, 1), juce::Point<int> (2, 2),
                       juce::Point<int> (37, 23), juce::Point<int> (160, 90) })
    {
        juce::Image mine (juce::Image::SingleChannel, size.x, size.y, false);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                // Mostly clear with islands and full spots, as a mask is; some noise everywhere.
                const int roll = random.nextInt (10);
                const auto level = (juce::uint8) (roll < 5 ? 0 : roll < 8 ? 255 : random.nextInt (256));
                mine.setPixelAt (x, y, juce::Colour::fromRGBA (0, 0, 0, level));
            }
        auto reference = mine.createCopy();
        stackBlur (reference, 1);
        WaveformGlow::blurRadiusOne (mine, scratch);

        int differing = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                differing += mine.getPixelAt (x, y).getAlpha() != reference.getPixelAt (x, y).getAlpha() ? 1 : 0;
        EXPECT_EQ (differing, 0) << size.x << " x " << size.y;
    }
}

TEST_F (WaveformHalo, LooksLikeTheFullResolutionGlow)
{
    // The same envelope, colours and edge fade through the glow renderer at full resolution and
    // through the waveform's half-resolution halo, on an odd and an even size, at both glow
    // amounts that change the layer radii.
    for (float amount : { 1.0f, 0.6f })
        for (auto size : { juce::Point<int> (300, 150), juce::Point<int> (301, 121) })
        {
            SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y) + ", amount " + juce::String (amount));
            themePalette().glowAmount = amount;
            const auto shape = waveHaloEnvelope (size.x, size.y);
            const auto colours = waveHaloColours (size.x);
            const juce::Rectangle<int> area (0, 0, size.x, size.y);

            juce::Image full (juce::Image::ARGB, size.x, size.y, true);
            {
                Bloom bloom (Bloom::Bar);
                bloom.setArea (area, 12);
                bloom.setColourFunction ([&colours, size] (juce::Point<float> p)
                                         { return juce::Colour (colours[(size_t) std::clamp ((int) p.x, 0, size.x - 1)]); },
                                         1);
                juce::Graphics g (full);
                bloom.drawGlow (g, shape, juce::Colours::white, 28.0f, 1.0f);
            }
            juce::Image half (juce::Image::ARGB, size.x, size.y, true);
            WaveformGlow glow;
            {
                WaveformGlow::Colours c;
                c.upper = c.lower = colours.data();
                c.columns = size.x;
                c.splitY = (float) size.y;
                juce::Graphics g (half);
                glow.draw (g, shape, area, 12, 28.0f, 1.0f, c);
            }
            EXPECT_EQ (glow.getRenderCount(), 1);
            if (amount == 1.0f && size.x == 300)
            {
                juce::Image both (juce::Image::ARGB, size.x, size.y * 2, true);
                juce::Graphics g (both);
                g.fillAll (juce::Colour (themePalette().windowBackground));
                g.drawImageAt (full, 0, 0);
                g.drawImageAt (half, 0, size.y);
                harmolux::test::savePng (both, "waveform-halo-full-and-half.png");
            }

            // Premultiplied bytes, as they are blended onto the widget.
            int worst = 0;
            double total = 0.0;
            int litFull = 0, litHalf = 0;
            const juce::Image::BitmapData fullData (full, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData halfData (half, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                {
                    const auto* a = fullData.getPixelPointer (x, y);
                    const auto* b = halfData.getPixelPointer (x, y);
                    for (int k = 0; k < 4; ++k)
                    {
                        const int d = std::abs ((int) a[k] - (int) b[k]);
                        worst = std::max (worst, d);
                        total += d;
                    }
                    litFull += a[3] > 8 ? 1 : 0;
                    litHalf += b[3] > 8 ? 1 : 0;
                }
            const double mean = total / (4.0 * size.x * size.y);
            EXPECT_GT (litFull, size.x * 20) << "the reference draws a halo";
            // Measured: the halo reaches up to 6 % more pixels (a softer rim), the worst pixel is
            // 48 levels off on a rim, the mean 1.7 levels.
            EXPECT_NEAR ((double) litHalf, (double) litFull, litFull * 0.08) << "the halo reaches as far";
            EXPECT_LE (worst, 60) << "no pixel far off";
            EXPECT_LT (mean, 2.0) << "on average within a level or two";
            std::cout << "[ halo ] worst " << worst << ", mean " << mean << ", lit " << litHalf << " of " << litFull << "\n";

            // Far from the envelope and in the faded corners nothing is drawn.
            EXPECT_EQ (half.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (half.getPixelAt (size.x - 1, size.y - 1).getAlpha(), 0);
        }
}

TEST_F (WaveformHalo, TakesEachColumnsColourAndTheLowerTraceBelowTheSplit)
{
    constexpr int W = 200, H = 120;
    juce::Path shape;
    shape.addRectangle (10.0f, 20.0f, 180.0f, 80.0f);
    std::vector<juce::uint32> upper (W, 0xffff0000u), lower (W, 0xff0000ffu);
    for (int x = W / 2; x < W; ++x)
        upper[(size_t) x] = 0xff00ff00u;

    WaveformGlow glow;
    WaveformGlow::Colours c;
    c.upper = upper.data();
    c.lower = lower.data();
    c.columns = W;
    c.splitY = 60.0f;
    juce::Image image (juce::Image::ARGB, W, H, true);
    {
        juce::Graphics g (image);
        glow.draw (g, shape, { 0, 0, W, H }, 12, 28.0f, 1.0f, c);
    }
    const auto upperLeft = image.getPixelAt (50, 18), upperRight = image.getPixelAt (150, 18), below = image.getPixelAt (100, 102);
    EXPECT_GT (upperLeft.getAlpha(), 60);
    EXPECT_GT (upperLeft.getRed(), 200);
    EXPECT_LT (upperLeft.getGreen() + upperLeft.getBlue(), 20);
    EXPECT_GT (upperRight.getGreen(), 200);
    EXPECT_LT (upperRight.getRed() + upperRight.getBlue(), 20);
    EXPECT_GT (below.getBlue(), 200);
    EXPECT_LT (below.getRed() + below.getGreen(), 20);
    EXPECT_GT (image.getPixelAt (50, 16).getAlpha(), image.getPixelAt (50, 8).getAlpha()) << "fading away from the shape";

    // Glow off: nothing is drawn and nothing is rendered.
    themePalette().glowEnabled = false;
    juce::Image off (juce::Image::ARGB, W, H, true);
    {
        juce::Graphics g (off);
        glow.draw (g, shape, { 0, 0, W, H }, 12, 28.0f, 1.0f, c);
    }
    EXPECT_EQ (off.getPixelAt (50, 18).getAlpha(), 0);
    EXPECT_EQ (glow.getRenderCount(), 1);
}
