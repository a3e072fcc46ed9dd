/*
 * Checks the tile the canvas backdrop is painted with and the window that carries it. The first
 * test needs no display, since it reads pixels straight from a generated image. The second puts a
 * real window on the desktop and takes it through a repeated colour, a target that appears and
 * moves, and finally the target's deletion.
 */
#include "editor/CanvasBackdrop.h"
#include "editor/EditorTestSupport.h"

using namespace editortest;

TEST (CanvasBackdrop, TileSquaresContrastWithTheBaseColour)
{
    struct Case
    {
        juce::Colour base;
        int squareLevel; // expected grey level of the top-left and bottom-right squares
    };
    // The squares must move away from the end of the range the base sits at: white can only go
    // darker (255 - 14 = 241), black only lighter (0 + 14 = 14).
    for (auto c : { Case { juce::Colours::white, 255 - 14 }, Case { juce::Colours::black, 14 } })
    {
        const auto tile = CanvasBackdrop::makeTile (c.base);
        EXPECT_EQ (tile.getWidth(), 28);
        EXPECT_EQ (tile.getFormat(), juce::Image::RGB);
        EXPECT_NEAR (tile.getPixelAt (3, 3).getRed(), c.squareLevel, 1);
        EXPECT_NEAR (tile.getPixelAt (20, 20).getRed(), c.squareLevel, 1);
        EXPECT_EQ (tile.getPixelAt (20, 3).getRed(), c.base.getRed());
        EXPECT_EQ (tile.getPixelAt (3, 20).getRed(), c.base.getRed());
    }
}

TEST (CanvasBackdrop, AnUnchangedColourRebuildsNothingAndTheWindowFollowsItsTarget)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    CanvasBackdrop backdrop;
    EXPECT_FALSE (backdrop.isVisible());
    EXPECT_TRUE (backdrop.isOnDesktop());
    const int flags = backdrop.getPeer()->getStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresMouseClicks, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresKeyPresses, 0);

    backdrop.setBaseColour (juce::Colour (0xFF202428));
    // The count is taken after the first call, so only a rebuild caused by repeating the same
    // colour would change it.
    const int builds = backdrop.getTileBuilds();
    backdrop.setBaseColour (juce::Colour (0xFF202428));
    EXPECT_EQ (backdrop.getTileBuilds(), builds);

    auto target = std::make_unique<juce::Component>();
    target->setBounds (200, 150, 640, 480);
    target->addToDesktop (0);
    target->setVisible (true);
    backdrop.setTarget (target.get());
    EXPECT_TRUE (backdrop.isVisible());
    EXPECT_EQ (backdrop.getBounds(), juce::Rectangle<int> (200, 150, 640, 480));
    // No messages are pumped before the check, so following the target by a timer or a posted
    // message would fail here.
    target->setBounds (260, 170, 700, 500);
    EXPECT_EQ (backdrop.getBounds(), juce::Rectangle<int> (260, 170, 700, 500)) << "moved within the same event";

    auto image = backdrop.createComponentSnapshot ({ 0, 0, 56, 56 });
    harmolux::test::savePng (image, "editor-canvas-backdrop");

    target.reset();
    EXPECT_FALSE (backdrop.isVisible()) << "a deleted target hides the backdrop";
    EXPECT_EQ (backdrop.getTarget(), nullptr);
}
