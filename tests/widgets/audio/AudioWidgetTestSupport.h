#pragma once

// Shared by the audio widget tests: a fixture with the dark theme, the embedded fonts and the
// frame pacing put back afterwards, signal makers, a feeder that writes a signal into a real
// analysis tap block by block, and helpers that paint a widget as its canvas frame does.

#include "canvas/VizWidget.h"
#include "support/PaintWidget.h"
#include "engine/AudioRing.h"
#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace audiotest
{
inline void resetLook (int mode = 0)
{
    clearColourOverride();
    setAppFontName ({});
    setNoteFontName ({});
    setTheme (mode, AccentPaint::solid (AccentPaint::defaultColour));
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;
}

/** Dark theme, default accent, fixed 60 fps pacing; puts the pacing back afterwards. */
class AudioWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        resetLook();
        savedFixed = fixedFrameRate();
        setFixedFrameRate (1);
        updateFrameDelta (0.0, 0.0);
    }

    void TearDown() override
    {
        resetLook();
        setFixedFrameRate (savedFixed);
        updateFrameDelta (0.0, 0.0);
    }

    /** Sets the measured frame time (variable pacing) to exactly this many seconds. */
    static void setFrameDelta (double seconds)
    {
        setFixedFrameRate (0);
        updateFrameDelta (1000.0 + seconds * 1000.0, 1000.0);
    }

    int savedFixed = 0;
};

/** A signal as a function of the frame number, per channel. */
using Signal = std::function<float (std::int64_t frame, int channel)>;

inline Signal sineSignal (double rate, double hz, double amplitude)
{
    return [=] (std::int64_t i, int) { return (float) (amplitude * std::sin (6.283185307179586 * hz * (double) i / rate)); };
}

/** Writes a signal into a tap in blocks, as the audio callback does. */
struct TapFeeder
{
    AnalysisTap& tap;
    Signal signal;
    std::int64_t frame = 0;
    std::vector<float> l {}, r {};

    void write (int frames, int block = 512)
    {
        while (frames > 0)
        {
            const int n = std::min (frames, block);
            l.resize ((size_t) n);
            r.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = signal (frame + i, 0);
                r[(size_t) i] = signal (frame + i, 1);
            }
            const float* channels[] = { l.data(), r.data() };
            tap.write (channels, 2, n);
            frame += n;
            frames -= n;
        }
    }
};

using harmolux::test::paintWidget;

/** The widget alone on the canvas backdrop colour. */
inline juce::Image renderWidget (VizWidget& widget)
{
    juce::Image image (juce::Image::ARGB, std::max (1, widget.getWidth()), std::max (1, widget.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (themePalette().windowBackground));
    paintWidget (g, widget);
    return image;
}

/** Pixels within a small distance of a colour. */
inline int countNear (const juce::Image& image, juce::Colour colour, int tolerance = 30,
                      juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

/** Rows (top, bottom) between which a column holds pixels near the colour; (-1, -1) for none. */
inline std::pair<int, int> verticalExtent (const juce::Image& image, juce::Colour colour, int tolerance = 40)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
            {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    return { top, bottom };
}
} // namespace audiotest
