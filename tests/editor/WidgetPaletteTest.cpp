/*
 * Checks a two-column tile palette without a window on the desktop: each test builds its own
 * instance, sizes it, and reads its laid-out children or a snapshot directly. The cases cover
 * geometry against width and height, the set of widget types offered, the callbacks for adding and
 * closing, and painting. The theme is shared by the whole process, so the painting test has to put
 * it back.
 */
#include "canvas/CanvasTestSupport.h"
#include "editor/WidgetPalette.h"
#include "engine/WidgetTypes.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

TEST (WidgetPalette, GeometryFollowsTheWidth)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> viewport;
        int contentWidth, tileWidth;
        bool verticalBar;
    };
    // At 210 wide the viewport is 206 (2 px each side), the content 10 less, 196, and two 82 px
    // tiles with a 7 px gap start at x 12. At 100 wide the same sum would give 86, but the content
    // stays at its floor of 120 and no horizontal bar appears. The 622 px content fits a 647 px
    // viewport but not one of 247, hence the bar in the second row.
    const Case cases[] = {
        { 210, 700, { 2, 45, 206, 647 }, 196, 82, false },
        { 210, 300, { 2, 45, 206, 247 }, 196, 82, true },
        { 134, 700, { 2, 45, 130, 647 }, 120, 44, false },
        { 100, 700, { 2, 45, 96, 647 }, 120, 44, false },
    };
    for (const auto& c : cases)
    {
        WidgetPalette palette;
        palette.setSize (c.width, c.height);
        // 45 above the viewport + 622 of content + 8 below, whatever size is set.
        EXPECT_EQ (palette.getPreferredHeight(), 675);
        EXPECT_EQ (palette.viewport.getBounds(), c.viewport) << c.width << "x" << c.height;
        EXPECT_EQ (palette.content->getWidth(), c.contentWidth) << c.width;
        EXPECT_EQ (palette.content->getHeight(), 622);
        EXPECT_EQ (palette.content->headers[0].area, juce::Rectangle<int> (14, 8, c.contentWidth - 26, 16));
        const auto* keyboard = palette.tileFor ("keyboard");
        const auto* pianoRoll = palette.tileFor ("pianoRoll");
        EXPECT_EQ (keyboard->getBounds(), juce::Rectangle<int> (12, 28, c.tileWidth, 46)) << c.width;
        EXPECT_EQ (pianoRoll->getX(), 12 + c.tileWidth + 7) << c.width;
        EXPECT_EQ (palette.viewport.isVerticalScrollBarShown(), true); // allowed; shown only when needed
        EXPECT_EQ (palette.viewport.getVerticalScrollBar().isVisible(), c.verticalBar) << c.width << "x" << c.height;
        EXPECT_FALSE (palette.viewport.getHorizontalScrollBar().isVisible()) << c.width;
        EXPECT_EQ (palette.viewport.getScrollBarThickness(), 8);
    }
}

TEST (WidgetPalette, EveryTypeOnceAndOddRowsLeaveTheRightCellEmpty)
{
    WidgetPalette palette;
    palette.setSize (210, 700);
    std::set<juce::String> ids;
    for (const auto& c : palette.categories)
        for (const auto& item : c.items)
        {
            // insert() reports false for an id already in the set, so a type listed in two
            // categories fails here by name.
            EXPECT_TRUE (ids.insert (item.second).second) << item.second;
            EXPECT_NE (findWidgetType (item.second), nullptr) << item.second << " is not a widget type";
        }
    EXPECT_EQ (ids.size(), 19u);
    EXPECT_EQ (palette.tileFor ("padGrid")->getX(), 12) << "alone in the left column";
    EXPECT_EQ (palette.tileFor ("camera")->getX(), 101) << "fills the right cell";
    EXPECT_EQ (palette.tileFor ("camera")->getY(), palette.tileFor ("stereometer")->getY());
}

TEST (WidgetPalette, ClicksSendTypeIdsAndTheCloseMarkCloses)
{
    WidgetPalette palette;
    palette.setSize (210, 700);
    std::vector<juce::String> added;
    int closes = 0;
    palette.onAddWidget = [&] (const juce::String& id) { added.push_back (id); };
    palette.onClose = [&] { ++closes; };
    for (auto* caption : { "VU", "Circle", "Scope" })
        for (auto& t : palette.content->tiles)
            if (t->getButtonText() == caption)
                t->triggerClick();
    // triggerClick() only posts a message; without this pump no tile would have reported yet.
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (added, (std::vector<juce::String> { "vuMeter", "circleOfFifths", "oscilloscope" }));

    palette.mouseUp (harmolux::test::mouseEventAt (palette, { 210 - 30, 12 }));
    EXPECT_EQ (closes, 1);
    // 10 px from the right edge and 32 px down misses the close mark, so the count stays at 1.
    palette.mouseUp (harmolux::test::mouseEventAt (palette, { 210 - 10, 32 }));
    EXPECT_EQ (closes, 1);
}

TEST (WidgetPalette, PaintsTheCardInBothThemes)
{
    for (int mode : { 0, 1 })
    {
        setThemeWithColour (mode, 0xFFFF5B5B);
        WidgetPalette palette;
        palette.setSize (210, 400);
        const auto image = palette.createComponentSnapshot (palette.getLocalBounds(), true, 1.0f);
        harmolux::test::savePng (image, mode == 0 ? "palette-dark.png" : "palette-light.png");
        // Alpha is forced to opaque on both sides, so only the colour is compared.
        EXPECT_EQ (image.getPixelAt (100, 20).withAlpha ((juce::uint8) 255).getARGB(),
                   juce::Colour (themePalette().panelBackground).withAlpha ((juce::uint8) 255).getARGB())
            << "the card's fill, away from the title";
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "rounded corner";
    }
    // Later tests in this process would otherwise start in the light theme.
    setThemeWithColour (0, 0xFFFF5B5B);
}
