#pragma once

// Shared by the editor tests: fake desktop probes and a fixture that installs them and resets
// the look, so tests do not depend on what the test display's window manager does.

#include "editor/DesktopProbes.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
struct FakeCompositor : CompositorProbe
{
    bool compositing = false;
    bool isCompositing() override { return compositing; }
};

struct FakeForeground : ForegroundWindowProbe
{
    ForegroundOwner owner = ForegroundOwner::none;
    ForegroundOwner foregroundOwner() override { return owner; }
};

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        setAppFontName ({});
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        themePalette().uiScale = 1.0f;
        setCompositorProbe (&compositor);
        setForegroundWindowProbe (&foreground);
    }

    void TearDown() override
    {
        setCompositorProbe (nullptr);
        setForegroundWindowProbe (nullptr);
    }

    FakeCompositor compositor;
    FakeForeground foreground;
};

/** The component (with its children) painted on an opaque background. */
inline juce::Image snapshotOf (juce::Component& c, juce::Colour background = juce::Colour (0xFF0B0B0D))
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace editortest
