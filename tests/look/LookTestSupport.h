#pragma once

// Helpers shared by the look tests: a fixture that starts every test from the dark theme with
// the default accent, scale 1 and glow on, and small pixel helpers for rendered images.

#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace looktest
{
inline void resetLook()
{
    clearColourOverride();
    setAppFontName ({});
    setNoteFontName ({});
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    auto& p = themePalette();
    p.glowEnabled = true;
    p.glowAmount = 1.0f;
    p.uiScale = 1.0f;
}

class LookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        resetLook();
    }
    void TearDown() override { resetLook(); }
};

inline juce::String hex (juce::uint32 v)
{
    return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 8).toUpperCase();
}

/** An opaque image of the given background with `draw` painted on it. */
template <typename Draw>
juce::Image render (int width, int height, juce::Colour background, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    draw (g);
    return image;
}

/** A component painted onto an opaque background (its own paint and its children's). */
inline juce::Image snapshot (juce::Component& c, juce::Colour background)
{
    return render (c.getWidth(), c.getHeight(), background, [&] (juce::Graphics& g) { c.paintEntireComponent (g, true); });
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** Largest difference of the red, green and blue channels of two colours. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** Number of pixels in the area that differ from `colour` by more than `tolerance`. */
inline int pixelsDifferentFrom (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) > tolerance)
                ++count;
    return count;
}

/** Number of pixels in the area within `tolerance` of `colour`. */
inline int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    area = area.getIntersection (image.getBounds());
    return area.getWidth() * area.getHeight() - pixelsDifferentFrom (image, area, colour, tolerance);
}

/** The colour `top` at `alpha` over an opaque `base`. */
inline juce::Colour over (juce::Colour base, juce::Colour top)
{
    return base.overlaidWith (top);
}

using harmolux::test::sameImage;
/** A mouse event at (x, y) in the component, as a release after a press at the same point. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> pos (x, y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {},
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now, 1, false);
}

/** Holds a component and counts the repaints that it (or anything inside it) asks for, so a test
    can see whether a call asked for a repaint. Every repaint() inside the probe reaches the
    probe's cached image at once, on the calling thread, so the count needs neither a window nor
    a display, and no other process's windows can add paints to it. */
class RepaintProbe : public juce::Component
{
public:
    explicit RepaintProbe (juce::Component& child)
    {
        child.setTopLeftPosition (0, 0);
        addAndMakeVisible (child);
        setSize (juce::jmax (child.getWidth(), 8), juce::jmax (child.getHeight(), 8));
        setVisible (true); // a hidden component drops its repaints before they reach the image
        setCachedComponentImage (new Counter (*this));
    }

    ~RepaintProbe() override
    {
        setCachedComponentImage (nullptr);
        removeAllChildren();
    }

    /** Number of repaint requests that the action made. */
    template <typename Action>
    int repaintsCausedBy (Action&& action)
    {
        requests = 0;
        action();
        return requests;
    }

private:
    struct Counter : public juce::CachedComponentImage
    {
        explicit Counter (RepaintProbe& p) : probe (p) {}
        void paint (juce::Graphics& g) override { probe.paintEntireComponent (g, false); }
        bool invalidateAll() override { ++probe.requests; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++probe.requests; return true; }
        void releaseResources() override {}
        RepaintProbe& probe;
    };

    int requests = 0;
};
} // namespace looktest
