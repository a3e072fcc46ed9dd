/*
 * Checks a JUCE look-and-feel against the shared theme palette: the colours and fonts it hands
 * out, what it draws, and its lifetime as a process-wide object. Most drawing tests call a draw
 * method directly on an image filled with a known background and then probe single pixels, so no
 * window is needed. The palette is global and is copied into the look-and-feel by applyTheme, so a
 * test that changes the theme has to apply it again before looking up colours. The last tests
 * start this same executable as a child process, because a clean shutdown can only be judged from
 * outside.
 */
#include "look/LookTestSupport.h"
#include "look/TitleBarButton.h"
#include "look/VorlaLookAndFeel.h"
#include "support/TestSupport.h"

#include <juce_audio_utils/juce_audio_utils.h>

using namespace looktest;

namespace
{
class LookAndFeelTest : public LookTest
{
protected:
    // The look-and-feel is built before SetUp sets the dark theme, so in a fresh process it holds
    // the palette's pre-theme text tones. The program applies the theme to it after every theme
    // change; so does the fixture.
    void SetUp() override
    {
        LookTest::SetUp();
        lf.applyTheme();
    }

    VorlaLookAndFeel lf;
};

// Pairs a JUCE colour identifier with a pointer to a palette member rather than with a value, so
// one table can be compared with whichever palette is current.
struct ColourRow
{
    int id;
    juce::uint32 ThemePalette::*member;
};

TEST_F (LookAndFeelTest, ColourIdentifiersFollowTheThemeExceptTheKeyboardKeys)
{
    const ColourRow rows[] = {
        { juce::TextButton::buttonColourId, &ThemePalette::surface },
        { juce::TextButton::textColourOffId, &ThemePalette::textSecondary },
        { juce::ToggleButton::tickColourId, &ThemePalette::accent },
        { juce::ToggleButton::tickDisabledColourId, &ThemePalette::disabled },
        { juce::Slider::backgroundColourId, &ThemePalette::outline },
        { juce::Slider::thumbColourId, &ThemePalette::text },
        { juce::ComboBox::backgroundColourId, &ThemePalette::inputBackground },
        { juce::ComboBox::outlineColourId, &ThemePalette::inputBorder },
        { juce::ComboBox::arrowColourId, &ThemePalette::iconFaint },
        { juce::ListBox::backgroundColourId, &ThemePalette::popupBackground },
        { juce::TextEditor::focusedOutlineColourId, &ThemePalette::accent },
        { juce::PopupMenu::highlightedBackgroundColourId, &ThemePalette::popupHighlight },
        { juce::Label::textColourId, &ThemePalette::text },
        { juce::ScrollBar::thumbColourId, &ThemePalette::textFaint },
        { juce::MidiKeyboardComponent::keyDownOverlayColourId, &ThemePalette::keyDown },
        { juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, &ThemePalette::accentSoft },
    };

    for (int mode : { 0, 1 })
    {
        // Each mode gets its own accent, so an accent left over from the first pass would fail the
        // second.
        setTheme (mode, AccentPaint::solid (mode == 0 ? 0xFF5B8CFF : 0xFF3DDC8A));
        lf.applyTheme();
        const auto& p = themePalette();

        for (const auto& row : rows)
            EXPECT_EQ (hex (lf.findColour (row.id).getARGB()), hex (p.*(row.member)))
                << "id 0x" << juce::String::toHexString (row.id) << " in mode " << mode;

        // Zero is fully transparent: these outlines are switched off, not given a theme colour.
        EXPECT_EQ (lf.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0u);
        EXPECT_EQ (lf.findColour (juce::TabbedComponent::outlineColourId).getARGB(), 0u);
        // The piano keys keep the same literal colours in both modes, unlike the overlays in the
        // table, which follow the palette.
        EXPECT_EQ (lf.findColour (juce::MidiKeyboardComponent::whiteNoteColourId).getARGB(), 0xFFE0E0E0u);
        EXPECT_EQ (lf.findColour (juce::MidiKeyboardComponent::blackNoteColourId).getARGB(), 0xFF1A1A1Au);
        EXPECT_EQ (lf.findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId).getARGB(), 0xFF8A8A8Cu);

        // The V4 colour scheme is stored apart from the colour identifiers, so it could keep old
        // colours even when every lookup above is right.
        const auto& scheme = lf.getCurrentColourScheme();
        using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
        EXPECT_EQ (scheme.getUIColour (UI::windowBackground).getARGB(), p.windowBackground);
        EXPECT_EQ (scheme.getUIColour (UI::highlightedText).getARGB(), 0xFFFFFFFFu);
        EXPECT_EQ (scheme.getUIColour (UI::defaultFill).getARGB(), p.accent);
    }
}

TEST_F (LookAndFeelTest, FontsFollowTheScaleAndTheInterfaceFont)
{
    juce::ComboBox combo;
    combo.setSize (120, 30);
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (combo).getHeight(), 15.0f);
    // Written straight into the shared palette with no applyTheme after it: the font getters must
    // read the scale at each call. 15 x 1.1 = 16.5 for the combo box, and 14 x 1.1 = 15.4 for the
    // popup menu.
    themePalette().uiScale = 1.1f;
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (combo).getHeight(), 16.5f);
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 15.4f);

    juce::TextButton button;
    // Text height does not simply grow with the button: 20 px gives 12, but twice that height
    // gives 15.4 and not 24.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 40).getHeight(), 15.4f);
    EXPECT_EQ (lf.getTextButtonFont (button, 40).getTypefacePtr(), FontRegistry::instance().sansMedium);

    juce::Label label;
    label.setFont (juce::Font (17.0f));
    // A label's own font size is kept as it is, even at scale 1.1, where 17 would become 18.7.
    // Only the typeface is replaced.
    const auto labelFont = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 17.0f);
    EXPECT_EQ (labelFont.getTypefacePtr(), FontRegistry::instance().sansMedium);

    // The default family follows the interface font once the theme is applied again.
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f)), FontRegistry::instance().sansRegular);
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), FontRegistry::instance().sansBold);
    // A font that names its family is not redirected to the interface font; it gets the registered
    // face of that family.
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font ("IBM Plex Mono", 12.0f, 0)), FontRegistry::instance().monoRegular);
    setAppFontName ("DejaVu Sans");
    lf.applyTheme();
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f))->getName(), "DejaVu Sans");
    EXPECT_EQ (lf.getComboBoxFont (combo).getTypefaceName(), "DejaVu Sans");
}

TEST_F (LookAndFeelTest, NoShadowsEightPixelScrollBarsAndFlatTitleButtons)
{
    juce::Label someComponent;
    // Null tells JUCE to attach no shadow to the component.
    EXPECT_EQ (lf.createDropShadowerForComponent (someComponent), nullptr);
    EXPECT_EQ (lf.getDefaultScrollbarWidth(), 8);

    // JUCE's flags for the minimise, maximise and close buttons. They are bit values, so there is
    // no type 3.
    for (int type : { 1, 2, 4 })
    {
        // The caller owns the returned button; the smart pointer frees it even when the assertion
        // below leaves the test early.
        std::unique_ptr<juce::Button> button (lf.createDocumentWindowButton (type));
        auto* title = dynamic_cast<TitleBarButton*> (button.get());
        ASSERT_NE (title, nullptr);
        EXPECT_EQ (title->getType(), type);
        EXPECT_EQ (title->getName(), "titleButton");
    }

    juce::Component parent, content;
    parent.setSize (400, 400);
    content.setSize (60, 40);
    // The box refers to both components, so they are declared before it and destroyed after it.
    juce::CallOutBox box (content, { 100, 100, 20, 20 }, &parent);
    EXPECT_EQ (lf.getCallOutBoxBorderSize (box), 0);
}

TEST_F (LookAndFeelTest, DisabledToggleDrawsAtFortyPercent)
{
    juce::ToggleButton toggle ("Label");
    toggle.setSize (200, 24);
    const auto black = juce::Colours::black;

    // Draws the switched-off toggle in the given enabled state and returns the pixel at the middle
    // of its knob. It changes the shared toggle, so the state of the last call stays behind.
    auto knobCentre = [&] (bool enabled)
    {
        toggle.setEnabled (enabled);
        const auto image = render (200, 24, black, [&] (juce::Graphics& g) { lf.drawToggleButton (g, toggle, false, false); });
        return image.getPixelAt (12, 12);
    };

    // The knob is drawn over the track, both at 40 percent when disabled.
    const auto dimTrack = over (black, juce::Colour (themePalette().switchOff).withMultipliedAlpha (0.4f));
    EXPECT_EQ (knobCentre (true).getRed(), 255);
    // The expected colour is mixed in two steps: each channel is 0.4 x 255 = 102 from the knob
    // plus 0.6 of the dimmed track. Fading the finished toggle as a whole would hide the track
    // under the knob and give a plain 102 on black. The tolerance of 2 absorbs rounding.
    EXPECT_LE (colourDistance (knobCentre (false), over (dimTrack, juce::Colours::white.withAlpha (0.4f))), 2);

    // On: the knob moves right and the track is the accent.
    toggle.setEnabled (true);
    // The last knobCentre call left the toggle disabled, hence the re-enabling; otherwise the
    // track would be measured at 40 percent.
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = render (200, 24, black, [&] (juce::Graphics& g) { lf.drawToggleButton (g, toggle, false, false); });
    EXPECT_EQ (on.getPixelAt (25, 12).getRed(), 255);
    EXPECT_LE (colourDistance (on.getPixelAt (9, 12), juce::Colour (themePalette().accent)), 2);
}

TEST_F (LookAndFeelTest, TextButtonIgnoresItsBackgroundColour)
{
    juce::TextButton button ("OK");
    button.setSize (80, 24);
    const auto bg = juce::Colour (themePalette().windowBackground);

    // Red is passed as the button's background colour so that any use of it shows. The fill must
    // instead be the palette's surface at half strength.
    const auto hovered = render (80, 24, bg, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, juce::Colours::red, true, false); });
    EXPECT_LE (colourDistance (hovered.getPixelAt (40, 12), over (bg, juce::Colour (themePalette().surface).withAlpha (0.5f))), 2);

    const auto plain = render (80, 24, bg, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, juce::Colours::red, false, false); });
    EXPECT_EQ (plain.getPixelAt (40, 12), bg) << "no fill unless hovered or pressed";
    EXPECT_NE (plain.getPixelAt (0, 12), bg) << "the outline is always drawn";
}

TEST_F (LookAndFeelTest, PopupItemsDrawTheirTextColourAndTickDot)
{
    setTheme (1, AccentPaint::solid (0xFF5B8CFF));
    lf.applyTheme();
    const auto bg = juce::Colour (themePalette().popupBackground);
    const juce::Colour green (0xFF00C000);

    const auto custom = render (200, 24, bg, [&] (juce::Graphics& g)
    {
        lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, false, false, false, false, "MMMMMMMM", {}, nullptr, &green);
    });
    // Glyph edges are blended with the background, so pixels are counted by how far green exceeds
    // red instead of by exact match. The full text colour has a lead of 192; on a neutral
    // background a pixel about one third covered still passes the limit of 60.
    int greenish = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            if (custom.getPixelAt (x, y).getRed() + 60 < custom.getPixelAt (x, y).getGreen())
                ++greenish;
    EXPECT_GT (greenish, 30) << "inactive item keeps the given colour";

    // The item has no text, shortcut or icon, so accent-coloured pixels can only come from the
    // tick mark.
    auto tickedItem = [&] (int height)
    {
        return render (200, height, bg, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, 0, 200, height }, false, true, false, true, false, "", {}, nullptr, nullptr);
        });
    };
    const auto accent = juce::Colour (themePalette().accent);
    // A row 12 px high is too low for the dot and shows none. At 24 px it appears in the rightmost
    // 24 px, which is the area searched.
    EXPECT_EQ (pixelsNear (tickedItem (12), { 0, 0, 200, 12 }, accent, 40), 0);
    EXPECT_GT (pixelsNear (tickedItem (24), { 176, 0, 24, 24 }, accent, 40), 20);

    const auto separator = render (200, 10, bg, [&] (juce::Graphics& g)
    {
        lf.drawPopupMenuItem (g, { 0, 0, 200, 10 }, true, true, false, false, false, "", {}, nullptr, nullptr);
    });
    // The separator is a single row at y 4 of 10, and is inset: x 3 on the same row is still
    // background.
    EXPECT_NE (separator.getPixelAt (100, 4), bg);
    EXPECT_EQ (separator.getPixelAt (100, 5), bg);
    EXPECT_EQ (separator.getPixelAt (3, 4), bg);
}

TEST_F (LookAndFeelTest, OnlyHorizontalSlidersGetTheFlatTrack)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setSize (40, 120);
    const auto bg = juce::Colours::black;

    const auto ours = render (40, 120, bg, [&] (juce::Graphics& g)
    {
        lf.drawLinearSlider (g, 0, 0, 40, 120, 60.0f, 0.0f, 120.0f, juce::Slider::LinearVertical, slider);
    });
    const auto base = render (40, 120, bg, [&] (juce::Graphics& g)
    {
        // The qualified name bypasses the override and calls the JUCE version itself, giving the
        // reference image that a vertical slider has to match exactly.
        lf.juce::LookAndFeel_V4::drawLinearSlider (g, 0, 0, 40, 120, 60.0f, 0.0f, 120.0f, juce::Slider::LinearVertical, slider);
    });
    EXPECT_TRUE (sameImage (ours, base));

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    const auto flat = render (120, 20, bg, [&] (juce::Graphics& g)
    {
        // The position is in pixels: 60 of 120 puts the thumb at x 60 and the filled part to its
        // left. A 3 px track around y 10 cannot reach y 5.
        lf.drawLinearSlider (g, 0, 0, 120, 20, 60.0f, 0.0f, 120.0f, juce::Slider::LinearHorizontal, slider);
    });
    EXPECT_LE (colourDistance (flat.getPixelAt (60, 10), juce::Colour (themePalette().text)), 2) << "thumb";
    EXPECT_LE (colourDistance (flat.getPixelAt (30, 10), juce::Colour (themePalette().accent)), 2) << "filled part";
    EXPECT_EQ (flat.getPixelAt (30, 5), bg) << "the track is 3 px";
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, NarrowScrollBarGetsAThumbOfItsOwnWidth)
{
    juce::ScrollBar bar (true);
    const auto bg = juce::Colours::black;
    // The bar is 4 px wide inside a 10 px image, so paint outside its own width would show at x 5.
    // The thumb starts at 20 and is 50 long, covering y 20 to 70: y 45 is on it and y 10 is before
    // it.
    const auto image = render (10, 100, bg, [&] (juce::Graphics& g) { lf.drawScrollbar (g, bar, 0, 0, 4, 100, true, 20, 50, false, false); });

    EXPECT_NE (image.getPixelAt (1, 45), bg);
    EXPECT_NE (image.getPixelAt (2, 45), bg);
    EXPECT_EQ (image.getPixelAt (5, 45), bg);
    EXPECT_EQ (image.getPixelAt (2, 10), bg) << "no track";

    const auto wide = render (20, 100, bg, [&] (juce::Graphics& g) { lf.drawScrollbar (g, bar, 0, 0, 20, 100, true, 20, 50, true, false); });
    // Centred in 20 px, a 6 px thumb spans x 7 to 13, so 9 is inside while 5 and 14 are outside.
    EXPECT_EQ (wide.getPixelAt (5, 45), bg);
    EXPECT_NE (wide.getPixelAt (9, 45), bg);
    EXPECT_EQ (wide.getPixelAt (14, 45), bg) << "at most 6 px thick, centred";
}

TEST_F (LookAndFeelTest, CloseButtonHoverFillsWithTheAlertColour)
{
    TitleBarButton close (TitleBarButton::close), minimise (TitleBarButton::minimise);
    close.setSize (40, 30);
    minimise.setSize (40, 30);
    const auto bg = juce::Colour (themePalette().barBackground);

    const auto hot = render (40, 30, bg, [&] (juce::Graphics& g) { close.paintButton (g, true, false); });
    // Probed away from the cross at (20, 15), so that the fill itself is measured. The corner at
    // (3, 3) stays in the bar colour because the fill does not reach it.
    EXPECT_EQ (hot.getPixelAt (10, 22).getARGB(), themePalette().alert);
    EXPECT_EQ (hot.getPixelAt (3, 3), bg);
    EXPECT_EQ (hot.getPixelAt (20, 15).getARGB(), 0xFFFFFFFFu) << "white cross on the alert fill";

    const auto cold = render (40, 30, bg, [&] (juce::Graphics& g) { minimise.paintButton (g, false, false); });
    EXPECT_EQ (cold.getPixelAt (10, 22), bg);
    // The glyph is looked for in a strip two rows high, y 14 and 15, around the middle of the 30
    // px button. Counting pixels avoids relying on the exact row.
    EXPECT_GT (pixelsDifferentFrom (cold, { 14, 14, 12, 2 }, bg), 6) << "minimise glyph through the middle";
}

TEST_F (LookAndFeelTest, ChangingTheThemeRepaintsWithTheNewColours)
{
    juce::ComboBox combo;
    combo.setLookAndFeel (&lf);
    combo.setSize (120, 28);

    // Magenta is neither of the two expected fills, so a combo box that left its inside unpainted
    // would fail in both themes.
    const auto dark = snapshot (combo, juce::Colours::magenta);
    setTheme (1, AccentPaint::solid (0xFF5B8CFF));
    lf.applyTheme();
    combo.sendLookAndFeelChange();
    const auto light = snapshot (combo, juce::Colours::magenta);

    EXPECT_EQ (dark.getPixelAt (20, 14).getARGB(), 0xFF000000u);
    EXPECT_EQ (light.getPixelAt (20, 14).getARGB(), 0xFFFFFFFFu);
    combo.setLookAndFeel (nullptr);
}

TEST (SharedLookAndFeel, OneInstanceForTheProcess)
{
    auto& a = sharedLookAndFeel();
    auto& b = sharedLookAndFeel();
    EXPECT_EQ (&a, &b);
}

// Run in a child process: installs the shared look-and-feel as the desktop default and on a
// window, then lets the process shut down normally.
TEST (SharedLookAndFeel, ChildInstallsItAsTheDefault)
{
    // The variable is set only by the parent test below. In an ordinary run this test skips
    // itself, so the process-wide default stays untouched for the other tests.
    if (juce::SystemStats::getEnvironmentVariable ("HARMOLUX_SHARED_LAF_CHILD", {}).isEmpty())
        GTEST_SKIP() << "runs only as the child of ReleasedAtShutdownWithoutLeaks";

    juce::LookAndFeel::setDefaultLookAndFeel (&sharedLookAndFeel());
    juce::Label label ("x", "y");
    label.setLookAndFeel (&sharedLookAndFeel());
    label.setLookAndFeel (nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &sharedLookAndFeel());
}

TEST (SharedLookAndFeel, ReleasedAtShutdownWithoutLeaks)
{
    // The child is this test program again, filtered down to one test. It is started through env,
    // which sets the variable for the child alone.
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "HARMOLUX_SHARED_LAF_CHILD=1", exe.getFullPathName(),
                                                  "--gtest_filter=SharedLookAndFeel.ChildInstallsItAsTheDefault" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Output is read to its end before the wait; a child blocked on a full pipe would otherwise
    // never finish.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // A skipped test also exits with 0, so the exit code alone would not show that the child did
    // its work. The summary counts a test as passed only if it really ran.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    // Other parts of the program may report their own leaks; these are the look-and-feel's.
    for (auto* leak : { "of class VorlaLookAndFeel", "of class LookAndFeel", "of class Typeface", "juce_LookAndFeel.cpp",
                        "juce_DeletedAtShutdown.cpp" })
        EXPECT_FALSE (output.contains (leak)) << output;
}
} // namespace
