/*
 * Paints a whole resizable document window into an image and checks that its border and background
 * take the theme's colours, or stay transparent when the window is made see-through. The window is
 * never put on the desktop; painting the component tree directly is enough.
 */
#include "look/ThemePalette.h"
#include "look/VorlaLookAndFeel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The standalone window is made with the class library's default background colour; its
// resizable border and background must still follow the theme.
TEST (WindowBorder, DrawnInTheThemesColoursInBothThemes)
{
    for (int mode : { 0, 1 })
    {
        setThemeWithColour (mode, 0xFFFF5B5B);
        // Built after the theme is set, with no applyTheme call: the constructor has to pick up
        // the current palette.
        VorlaLookAndFeel lookAndFeel;
        juce::DocumentWindow window ("Harmolux", juce::Colour (0xff323e44), juce::DocumentWindow::allButtons, false);
        window.setLookAndFeel (&lookAndFeel);
        // Resizing by border, not by a corner handle, is what gives the window its 4 px frame. The
        // probes at x 1, x 298 and y 198 rely on that thickness.
        window.setResizable (true, false);
        window.setBounds (0, 0, 300, 200);
        ASSERT_EQ (window.getBorderThickness().getLeft(), 4);

        juce::Image image (juce::Image::ARGB, 300, 200, true);
        {
            // The graphics context ends with this block, so drawing is finished before the image
            // is saved and read.
            juce::Graphics g (image);
            window.paintEntireComponent (g, true);
        }
        harmolux::test::savePng (image, mode == 0 ? "window-border-dark.png" : "window-border-light.png");
        const auto& p = themePalette();
        EXPECT_EQ (image.getPixelAt (1, 150).getARGB(), p.barBackground) << "left border, theme " << mode;
        EXPECT_EQ (image.getPixelAt (298, 150).getARGB(), p.barBackground) << "right border";
        EXPECT_EQ (image.getPixelAt (150, 198).getARGB(), p.barBackground) << "bottom border";
        EXPECT_EQ (image.getPixelAt (150, 150).getARGB(), p.windowBackground) << "background";
        window.setLookAndFeel (nullptr);
    }
    // The palette is shared by the whole process, and the last pass leaves it in mode 1.
    setThemeWithColour (0, 0xFFFF5B5B);
}

TEST (WindowBorder, ASeeThroughWindowStaysSeeThrough)
{
    VorlaLookAndFeel lookAndFeel;
    juce::DocumentWindow window ("Harmolux", juce::Colour (0xff323e44), juce::DocumentWindow::allButtons, false);
    window.setLookAndFeel (&lookAndFeel);
    // As the editor makes it see-through: the colour set directly, past setBackgroundColour.
    window.setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::transparentBlack);
    window.setResizable (true, false);
    window.setBounds (0, 0, 300, 200);
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (150, 150).getAlpha(), 0);
    // The border must follow the transparent background too, not fall back to the bar colour
    // checked above.
    EXPECT_EQ (image.getPixelAt (1, 150).getAlpha(), 0);
    window.setLookAndFeel (nullptr);
}
} // namespace
