/*
 * Checks the button's colours, width, layout and repaints, and the icon drawing it can be compared
 * with, by painting into off-screen images and reading pixels back. The button tests run on a
 * fixture that resets the shared palette before and after, so they can change theme, accent and
 * scale freely. Expected colours and widths are worked out from that same palette and from the
 * real font metrics, while inkBounds finds where something was drawn when exact pixels would be
 * too strict.
 */
#include "look/ButtonIcons.h"
#include "look/IconTextButton.h"
#include "look/LookTestSupport.h"
#include "look/TextMetrics.h"

using namespace looktest;

namespace
{
class IconTextButtonTest : public LookTest
{
};

// Bounding box of the pixels that differ from the background.
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background, int tolerance = 24)
{
    // The box starts inside out, so the first differing pixel sets all four sides. If right is
    // still -1 after the scan, nothing was drawn.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (colourDistance (image.getPixelAt (x, y), background) > tolerance)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    // The right and bottom found are the last inked pixels, while a Rectangle's far edges are
    // exclusive, hence the + 1. Ink in columns 3 to 5 gives a width of 3.
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

TEST_F (IconTextButtonTest, FilledLabelIsDarkOnBrightAccents)
{
    IconTextButton button ("Record");
    button.setVariant (IconTextButton::filled);
    button.setSize (120, 28);

    // The theme changes after the button was set up, so this also checks that the label colour
    // follows the current accent: a bright yellow needs dark text, the blue below takes white.
    setThemeWithColour (0, 0xFFEAB308);
    EXPECT_EQ (hex (button.labelColour().getARGB()), "FF16161A");
    setThemeWithColour (0, 0xFF5B8CFF);
    EXPECT_EQ (hex (button.labelColour().getARGB()), "FFFFFFFF");

    button.setVariant (IconTextButton::plain);
    EXPECT_EQ (button.labelColour().getARGB(), themePalette().textSecondary);
    button.setVariant (IconTextButton::accentOutline);
    EXPECT_EQ (button.labelColour().getARGB(), themePalette().accent);
    button.setVariant (IconTextButton::field);
    EXPECT_EQ (button.labelColour().getARGB(), themePalette().text);
    // A number outside the known variants must not be stored as it is; the button reports 3
    // afterwards.
    button.setVariant (9);
    EXPECT_EQ (button.getVariant(), 3);
}

TEST_F (IconTextButtonTest, DisabledFilledButtonIsAtFortyPercent)
{
    IconTextButton button ("Go");
    button.setVariant (IconTextButton::filled);
    button.setSize (80, 28);
    button.setEnabled (false);

    const auto accent = juce::Colour (themePalette().accent);
    // 40 percent of 255 is 102.
    EXPECT_EQ (button.labelColour().getAlpha(), 102);

    const auto image = snapshot (button, juce::Colours::black);
    // The point (4, 4) lies inside the fill but away from the centred label, so it shows the faded
    // accent blended with black. The tolerance of 2 covers rounding in the blend.
    EXPECT_LE (colourDistance (image.getPixelAt (4, 4), over (juce::Colours::black, accent.withAlpha (0.4f))), 2);
}

TEST_F (IconTextButtonTest, FilledFillDarkensWhenPressedAndBrightensOnHover)
{
    IconTextButton button ("Go");
    button.setVariant (IconTextButton::filled);
    button.setSize (80, 28);
    const auto accent = juce::Colour (themePalette().accent);

    // Calls paintButton with the two state flags directly, so hover and press can be checked
    // without a mouse or a window.
    auto fillAt = [&] (bool highlighted, bool down)
    {
        return render (80, 28, juce::Colours::black, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); })
            .getPixelAt (4, 4);
    };
    EXPECT_LE (colourDistance (fillAt (false, false), accent), 1);
    EXPECT_LE (colourDistance (fillAt (true, false), accent.brighter (0.08f)), 1);
    // Both flags are set here, as with a real press under the pointer, and pressed has to win over
    // hover.
    EXPECT_LE (colourDistance (fillAt (true, true), accent.darker (0.12f)), 1);
}

TEST_F (IconTextButtonTest, IdealWidthIsPaddingPlusContent)
{
    for (float scale : { 0.9f, 1.0f, 1.1f })
    {
        // Written straight into the shared palette; the fixture's TearDown puts the scale back to
        // 1.
        themePalette().uiScale = scale;

        IconTextButton iconOnly;
        iconOnly.setVariant (IconTextButton::field);
        iconOnly.setIcon (9);
        iconOnly.setIconOnly (true);
        // Padding and content are rounded separately and then added. At scale 0.9 that is 14.4 to
        // 14 plus 10.8 to 11, so 25.
        EXPECT_EQ (iconOnly.getIdealWidth(), juce::roundToInt (16.0f * scale) + juce::roundToInt (12.0f * scale));
        EXPECT_EQ (iconOnly.labelColour().getARGB(), themePalette().icon) << "icon-only field buttons use the icon colour";

        IconTextButton labelled ("Settings");
        labelled.setIcon (2);
        labelled.setChevron();
        const float label = glyphRunWidth (uiFont (14.0f * scale, 500), "Settings");
        // Guards the sums below: if the font gave no width, they could still agree with each other
        // and prove nothing.
        EXPECT_GT (label, 30.0f);
        // At scale 1 the content is icon 12, gap 8, the label and chevron 13, with 26 of padding
        // around it.
        EXPECT_EQ (labelled.getIdealWidth(),
                   juce::roundToInt (26.0f * scale) + juce::roundToInt (12.0f * scale + 8.0f * scale + label + 13.0f * scale));

        labelled.setVariant (IconTextButton::field);
        labelled.setSwatchColour (0xFF00FF00);
        // The field variant has 20 of padding instead of 26, and the swatch adds 14 to the
        // content.
        EXPECT_EQ (labelled.getIdealWidth(),
                   juce::roundToInt (20.0f * scale)
                       + juce::roundToInt (14.0f * scale + 12.0f * scale + 8.0f * scale + label + 13.0f * scale));

        IconTextButton mono ("120 BPM");
        mono.setMonoLabel();
        // The mono label is measured in its own font at 11.5 rather than 14, so the width has to
        // follow the font as well as the text.
        EXPECT_EQ (mono.getIdealWidth(),
                   juce::roundToInt (26.0f * scale) + juce::roundToInt (glyphRunWidth (uiMonoFont (11.5f * scale, 500), "120 BPM")));
    }
}

TEST_F (IconTextButtonTest, ContentRunIsCentred)
{
    IconTextButton button ("Layout");
    button.setIcon (13);
    button.setSize (200, 30);
    const auto bg = juce::Colours::black;

    // Plain variant, not hovered: only the outline and the content are drawn.
    auto image = render (200, 30, bg, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
    // Cutting 2 pixels off each side keeps the outline out of the ink. The clipped image counts
    // from its own corner, so the result is moved back by 2 to button coordinates.
    const auto ink = inkBounds (image.getClippedImage ({ 2, 2, 196, 26 }), bg).translated (2, 2);
    const float content = 12.0f + 8.0f + glyphRunWidth (uiFont (14.0f, 500), "Layout");
    // With a content width of 80, for example, the ink should run from about 60 to 140.
    EXPECT_NEAR ((float) ink.getX(), (200.0f - content) * 0.5f, 1.5f);
    // The right side gets more slack because a glyph's advance can include blank space after its
    // ink.
    EXPECT_NEAR ((float) ink.getRight(), (200.0f + content) * 0.5f, 2.5f);
    EXPECT_NEAR (ink.getCentreY(), 15, 2);
}

TEST_F (IconTextButtonTest, VariantsDrawTheirOwnFrames)
{
    const auto& p = themePalette();
    const auto bg = juce::Colour (p.windowBackground);
    IconTextButton button;
    button.setSize (60, 24);

    button.setVariant (IconTextButton::accentOutline);
    auto image = snapshot (button, bg);
    EXPECT_LE (colourDistance (image.getPixelAt (30, 0), juce::Colour (p.accent)), 4);
    // The button has no label or icon, so its centre shows the fill alone; for this variant that
    // is the untouched background.
    EXPECT_EQ (image.getPixelAt (30, 12), bg);

    button.setVariant (IconTextButton::field);
    image = snapshot (button, bg);
    EXPECT_EQ (image.getPixelAt (30, 12).getARGB(), p.inputBackground);

    // A dashed border alternates along the top edge; a solid one does not.
    button.setSize (200, 24);
    setTheme (1, AccentPaint::solid (0xFF5B8CFF));
    const auto white = juce::Colours::white;
    image = snapshot (button, white);
    // Counts the near-white pixels in the top row from x = 10 to 189, which stays clear of the
    // corners. On a white backdrop each one is a gap in the border.
    const int solidGaps = pixelsNear (image, { 10, 0, 180, 1 }, white, 3);
    button.dashedBorder = true;
    image = snapshot (button, white);
    const int dashedGaps = pixelsNear (image, { 10, 0, 180, 1 }, white, 3);
    EXPECT_EQ (solidGaps, 0);
    EXPECT_GT (dashedGaps, 40);
}

TEST_F (IconTextButtonTest, SwatchRepaintsOnlyWhenItChanges)
{
    IconTextButton button ("Accent");
    button.setSize (100, 24);
    // The probe takes the button as its child. Being declared later, it is destroyed first and
    // lets go of the button while that still exists.
    RepaintProbe probe (button);

    EXPECT_GT (probe.repaintsCausedBy ([&] { button.setSwatchColour (0xFFFF0000); }), 0);
    // Setting the same colour again must cost no repaint.
    EXPECT_EQ (probe.repaintsCausedBy ([&] { button.setSwatchColour (0xFFFF0000); }), 0);
    EXPECT_GT (probe.repaintsCausedBy ([&] { button.setIcon (4); }), 0);
}

TEST (ButtonIcons, EveryIconDrawsInsideItsSquare)
{
    const auto bg = juce::Colours::black;
    // The 16 pixel margin on each side (16 + 48 + 16 = 80) leaves room for a spill to show up
    // instead of being cut off by the image edge.
    const juce::Rectangle<float> square (16.0f, 16.0f, 48.0f, 48.0f);

    for (int icon = 1; icon <= numButtonIcons; ++icon)
    {
        const auto image = render (80, 80, bg, [&] (juce::Graphics& g) { drawButtonIcon (g, icon, square, juce::Colours::white); });
        const auto ink = inkBounds (image, bg, 40);
        EXPECT_FALSE (ink.isEmpty()) << "icon " << icon;
        // The circular arrow's head reaches 0.1 of the side above the square.
        const int margin = icon == 12 ? 8 : 1;
        EXPECT_TRUE (square.toNearestInt().expanded (margin).contains (ink)) << "icon " << icon << " spills to " << ink.toString();
        EXPECT_GT (ink.getWidth(), 20) << "icon " << icon;
    }

    // Numbers outside the icon range must draw nothing at all, whether too low, too high or
    // negative.
    for (int unknown : { 0, 19, -3 })
    {
        const auto image = render (80, 80, bg, [&] (juce::Graphics& g) { drawButtonIcon (g, unknown, square, juce::Colours::white); });
        EXPECT_TRUE (inkBounds (image, bg).isEmpty()) << "icon " << unknown;
    }
}

TEST (ButtonIcons, ShapesLandWhereTheirFractionsSay)
{
    const auto bg = juce::Colours::black;
    // A side of 100 makes pixel positions read as percentages of the square. The icons are white
    // on black, so the red channel alone tells ink from background.
    const juce::Rectangle<float> square (0.0f, 0.0f, 100.0f, 100.0f);
    auto draw = [&] (int icon)
    {
        return render (100, 100, bg, [&] (juce::Graphics& g) { drawButtonIcon (g, icon, square, juce::Colours::white); });
    };

    const auto play = draw (1);
    EXPECT_EQ (play.getPixelAt (10, 50).getRed(), 255);
    EXPECT_EQ (play.getPixelAt (90, 10).getRed(), 0);

    const auto bars = draw (5);
    EXPECT_EQ (bars.getPixelAt (12, 80).getRed(), 255);
    // A bar 0.45 high standing on the bottom edge starts at y = 55, so y = 80 is inside it and y =
    // 40 is above it.
    EXPECT_EQ (bars.getPixelAt (12, 40).getRed(), 0) << "the first bar is 0.45 high";
    EXPECT_EQ (bars.getPixelAt (88, 5).getRed(), 255) << "the last bar is full height";
    EXPECT_EQ (bars.getPixelAt (31, 90).getRed(), 0) << "gap between the bars";

    const auto dots = draw (16);
    for (int x : { 20, 50, 80 })
        EXPECT_EQ (dots.getPixelAt (x, 50).getRed(), 255);
    EXPECT_EQ (dots.getPixelAt (35, 50).getRed(), 0);

    const auto target = draw (11);
    EXPECT_EQ (target.getPixelAt (50, 50).getRed(), 255);
    // Halfway up from the centre there must be a blank band, or the centre and the ring would run
    // together.
    EXPECT_EQ (target.getPixelAt (50, 30).getRed(), 0);
}
} // namespace
