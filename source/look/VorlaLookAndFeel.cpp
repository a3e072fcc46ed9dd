/*
 * Gives JUCE's widgets the application's fonts, colours and flat drawing. Colours arrive by two
 * routes: some draw methods read the palette while painting, others ask findColour for the copies
 * that applyTheme stored under JUCE's colour ids. After a theme change applyTheme must therefore
 * run before the repaint, or the two routes show different themes. Font requests are answered from
 * the embedded faces where possible, and only other families set off the held-back system font
 * scan. One shared instance is made on demand and taken down during JUCE's shutdown.
 */
#include "look/VorlaLookAndFeel.h"

#include "look/SystemFontScan.h"

#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "look/TitleBarButton.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <mutex>

namespace
{
// Outlines are drawn on rectangles inset by half a pixel so that one-pixel lines stay crisp.
juce::Rectangle<float> hairlineBox (int width, int height)
{
    return { 0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f };
}
} // namespace

// The registry is loaded before anything can ask for a typeface, since getTypefaceForFont looks
// faces up in it without loading them.
VorlaLookAndFeel::VorlaLookAndFeel()
{
    FontRegistry::instance().load();
    setDefaultSansSerifTypefaceName (sansFamilyName());
    applyTheme();
}

// Copies the current palette into JUCE's colour ids and sets the default font family again. Run it
// after each setTheme() and after a change of the application font, because the copies do not
// follow the palette by themselves.
void VorlaLookAndFeel::applyTheme()
{
    const auto& p = themePalette();

    // An empty appFontName() means that no family was picked, so the embedded sans family is used.
    setDefaultSansSerifTypefaceName (appFontName().isNotEmpty() ? appFontName() : sansFamilyName());

    // The scheme has to come before the individual colours: setting it makes LookAndFeel_V4
    // reassign its own colour ids, which would wipe out the mapping below. The nine entries follow
    // the order of JUCE's ColourScheme, from window background to menu text.
    setColourScheme ({ juce::Colour (p.windowBackground), juce::Colour (p.surface), juce::Colour (p.popupBackground),
                       juce::Colour (p.outline), juce::Colour (p.text), juce::Colour (p.accent),
                       juce::Colour (0xFFFFFFFFu), juce::Colour (p.accent), juce::Colour (p.text) });

    // An id listed here overrides what the scheme gave it, and an unlisted id keeps the scheme's
    // colour. A value of 0 is fully transparent, which hides that background or outline.
    const std::pair<int, juce::uint32> mappedColours[] = {
        { juce::TextButton::buttonColourId, p.surface },
        { juce::TextButton::textColourOffId, p.textSecondary },
        { juce::TextButton::textColourOnId, p.textSecondary },
        { juce::ToggleButton::textColourId, p.textSecondary },
        { juce::ToggleButton::tickColourId, p.accent },
        { juce::ToggleButton::tickDisabledColourId, p.disabled },
        { juce::Slider::backgroundColourId, p.outline },
        { juce::Slider::trackColourId, p.accent },
        { juce::Slider::thumbColourId, p.text },
        { juce::Slider::textBoxTextColourId, p.textSecondary },
        { juce::Slider::textBoxBackgroundColourId, 0 },
        { juce::Slider::textBoxOutlineColourId, 0 },
        { juce::ComboBox::backgroundColourId, p.inputBackground },
        { juce::ComboBox::outlineColourId, p.inputBorder },
        { juce::ComboBox::textColourId, p.text },
        { juce::ComboBox::arrowColourId, p.iconFaint },
        { juce::ListBox::backgroundColourId, p.popupBackground },
        { juce::ListBox::outlineColourId, p.outline },
        { juce::TextEditor::backgroundColourId, p.surface },
        { juce::TextEditor::outlineColourId, p.outline },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::TextEditor::textColourId, p.text },
        { juce::PopupMenu::backgroundColourId, p.popupBackground },
        { juce::PopupMenu::highlightedBackgroundColourId, p.popupHighlight },
        { juce::PopupMenu::textColourId, p.text },
        { juce::PopupMenu::highlightedTextColourId, p.text },
        { juce::Label::textColourId, p.text },
        { juce::TabbedButtonBar::tabOutlineColourId, 0 },
        { juce::TabbedComponent::outlineColourId, 0 },
        { juce::ScrollBar::thumbColourId, p.textFaint },
        { juce::MidiKeyboardComponent::keyDownOverlayColourId, p.keyDown },
        { juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, p.accentSoft },
        // The on-screen keyboard keeps the same key colours in both themes.
        { juce::MidiKeyboardComponent::whiteNoteColourId, 0xFFE0E0E0 },
        { juce::MidiKeyboardComponent::blackNoteColourId, 0xFF1A1A1A },
        { juce::MidiKeyboardComponent::keySeparatorLineColourId, 0xFF8A8A8C },
    };

    for (const auto& [id, argb] : mappedColours)
        setColour (id, juce::Colour (argb));
}

// Resolves a font to an embedded face first and to the system fonts last. The order matters
// because the system scan is slow and should run only when a family really lies outside the
// embedded ones.
juce::Typeface::Ptr VorlaLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto family = font.getTypefaceName();
    // JUCE's default sans-serif name is a placeholder, not a family, so it is translated before it
    // is compared with the embedded names.
    if (family == juce::Font::getDefaultSansSerifFontName())
        family = appFontName().isNotEmpty() ? appFontName() : sansFamilyName();

    const auto& registry = FontRegistry::instance();
    // Only weights 400 and 700 can come out of this path; the drawing code asks uiFont when it
    // wants 500.
    const int weight = font.isBold() ? 700 : 400;

    juce::Typeface::Ptr embedded;
    // Both the registry's family name and the plain family name are accepted, so a font made with
    // either one reaches the embedded face.
    if (family == sansFamilyName() || family == "IBM Plex Sans")
        embedded = registry.sansTypeface (weight);
    else if (family == monoFamilyName() || family == "IBM Plex Mono")
        embedded = registry.monoTypeface (weight);

    if (embedded != nullptr)
        return embedded;
    // Reached for a foreign family, and also when the registry returned no face for an embedded
    // one. The scan must finish before the lookup below, or an installed family would not be
    // found.
    ensureSystemFontsScanned();
    // The font is passed on unchanged: the base class replaces the placeholder itself, using the
    // name that applyTheme set as the default.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font VorlaLookAndFeel::defaultFont (float height)
{
    // The font is built from the resolved typeface and not from a name, so it takes the same
    // embedded-first route as JUCE's own requests. If the user picked a family that is not
    // embedded, this call can start the system font scan.
    return fontFromTypeface (getTypefaceForFont (juce::Font (height)), height);
}

//==============================================================================
void VorlaLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width,
                                      int height, bool vertical, int thumbStart, int thumbSize,
                                      bool isMouseOver, bool isMouseDown)
{
    // There is no thumb to draw when its length is zero.
    if (thumbSize <= 0)
        return;

    const auto& p = themePalette();
    g.setColour (juce::Colour (p.textFaint).withAlpha (isMouseOver || isMouseDown ? 0.7f : 0.4f));

    const float barThickness = (float) (vertical ? width : height);
    // The thumb is at most 6 px thick and centred across the bar. With the default thickness of 8
    // that leaves 1 px free on each side.
    const float r = juce::jmin (barThickness, 6.0f);

    juce::Rectangle<float> thumb;
    if (vertical)
        thumb = { (float) x + ((float) width - r) * 0.5f, (float) thumbStart, r, (float) thumbSize };
    else
        thumb = { (float) thumbStart, (float) y + ((float) height - r) * 0.5f, (float) thumbSize, r };

    g.fillRoundedRectangle (thumb, r * 0.5f);
}

int VorlaLookAndFeel::getDefaultScrollbarWidth()
{
    return 8;
}

// Without a shadower JUCE attaches no drop shadow to the component.
std::unique_ptr<juce::DropShadower> VorlaLookAndFeel::createDropShadowerForComponent (juce::Component&)
{
    return {};
}

//==============================================================================
void VorlaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    const auto& p = themePalette();
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    if (down || highlighted)
    {
        // A pressed button is usually highlighted as well, so `down` is tested first and gives the
        // stronger fill.
        g.setColour (juce::Colour (p.surface).withAlpha (down ? 0.9f : 0.5f));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 1.5f);
    }

    // The palette's outline is already translucent, so its alpha is scaled, not replaced. In the
    // dark theme a disabled button goes from 0x16 (22) to about 9; withAlpha (0.4f) would make it
    // far stronger than the enabled one.
    g.setColour (juce::Colour (p.outline).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
    g.drawRoundedRectangle (hairlineBox (w, h), 1.5f, 1.0f);
}

juce::Font VorlaLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text follows the button's height up to a cap. At scale 1 a 20 px button gets 12 px text,
    // and a 30 px button gets 14 instead of 18.
    return uiFont (juce::jmin ((float) buttonHeight * 0.6f, 14.0f * themePalette().uiScale), 500);
}

// Draws a fixed 30 x 17 track at x = 4, centred vertically, with the label beside it. Only the
// vertical position and the text size depend on the button's height.
void VorlaLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto& p = themePalette();
    const bool enabled = button.isEnabled();
    const bool on = button.getToggleState();
    const float a = enabled ? 1.0f : 0.4f;
    const float h = (float) button.getHeight();
    const float top = (h - 17.0f) * 0.5f;

    auto trackColour = juce::Colour (on ? p.accent : p.switchOff);
    // A disabled button does not brighten under the mouse, as it would not react to a click.
    if (highlighted && enabled)
        trackColour = trackColour.brighter (0.08f);
    g.setColour (trackColour.withMultipliedAlpha (a));
    g.fillRoundedRectangle (4.0f, top, 30.0f, 17.0f, 4.0f);

    if (! on)
    {
        g.setColour (juce::Colour (p.disabled).withMultipliedAlpha (a));
        g.drawRoundedRectangle (4.5f, top + 0.5f, 29.0f, 16.0f, 4.0f, 1.0f);
    }

    // The 13 px knob covers x = 6 to 19 when off and 19 to 32 when on, which leaves 2 px to the
    // track's ends at 4 and 34.
    const float knobX = on ? 19.0f : 6.0f;
    g.setColour (juce::Colours::white.withAlpha (a));
    g.fillRoundedRectangle (knobX, top + 2.0f, 13.0f, 13.0f, 3.0f);

    if (! on)
    {
        g.setColour (juce::Colour (p.outline).withMultipliedAlpha (a));
        g.drawRoundedRectangle (knobX + 0.5f, top + 2.5f, 12.0f, 12.0f, 3.0f, 1.0f);
    }

    g.setColour (button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (a));
    g.setFont (defaultFont (juce::jmin (h * 0.6f, 13.0f)));
    // The label starts 6 px after the track. The width is held at zero or more, so a button
    // narrower than 40 px does not produce a negative rectangle.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (40, 0, juce::jmax (button.getWidth() - 40, 0), button.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void VorlaLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 1.0f);
}

void VorlaLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by a child component of the editor.
    const bool focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (hairlineBox (width, height), 1.0f, focused ? 1.5f : 1.0f);
}

//==============================================================================
void VorlaLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int, int, const juce::PopupMenu::Options&)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

// Paints one menu row: either a separator line, or a background with text and an optional tick
// dot. The sub-menu flag, shortcut text and icon are left unnamed and are not drawn.
void VorlaLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool,
                                          const juce::String& text, const juce::String&,
                                          const juce::Drawable*, const juce::Colour* textColour)
{
    const auto& p = themePalette();

    if (isSeparator)
    {
        // The line lies just above the middle: a 10 px row puts it 4 px down. A 1 px row would
        // give 0 - 1 = -1, outside the row, hence the minimum of 2.
        if (area.getHeight() >= 2)
        {
            g.setColour (juce::Colour (p.outline));
            const int y = area.getY() + area.getHeight() / 2 - 1;
            g.fillRect (area.getX() + 4, y, area.getWidth() - 8, 1);
        }
        return;
    }

    g.setColour (juce::Colour (isHighlighted ? p.popupHighlight : p.popupBackground));
    g.fillRect (area);

    // A colour supplied with the item wins even when the item is inactive; otherwise inactive
    // items get the faint text tone.
    g.setColour (textColour != nullptr ? *textColour : juce::Colour (isActive ? p.text : p.textFaint));
    g.setFont (uiFont (14.0f, 400));
    g.drawText (text, area.withTrimmedLeft (12).withTrimmedRight (12), juce::Justification::centredLeft, true);

    // The dot is the row's square less 6 px on each side, so a 24 px row has a 12 px dot. At 13 px
    // one pixel is left, and at 12 nothing would be.
    if (isTicked && area.getHeight() >= 13)
    {
        const int side = area.getHeight();
        const auto dot = juce::Rectangle<int> (area.getRight() - side, area.getY(), side, side).reduced (6);
        g.setColour (juce::Colour (p.accent));
        g.fillEllipse (dot.toFloat());
    }
}

juce::Font VorlaLookAndFeel::getPopupMenuFont()
{
    return uiFont (14.0f * themePalette().uiScale, 500);
}

//==============================================================================
void VorlaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    const float s = themePalette().uiScale;
    const float w = (float) width;
    const float h = (float) height;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (hairlineBox (width, height), 4.0f, 1.0f);

    // The arrow is 8 wide and 5 high before scaling. In a 100 x 24 box at scale 1 it runs from x =
    // 84 to 92, with its top at 9.5 and its tip at (88, 14.5).
    const float arrowTop = (h - 5.0f * s) * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (w - 16.0f * s, arrowTop, w - 8.0f * s, arrowTop, w - 12.0f * s, arrowTop + 5.0f * s);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font VorlaLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Capped like the button text: at scale 1 a 20 px box gets 14 px text, and taller boxes stop
    // at 15.
    return uiFont (juce::jmin ((float) box.getHeight() * 0.7f, 15.0f * themePalette().uiScale), 500);
}

juce::Font VorlaLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the height of the label's own font is kept; its family and style give way to the
    // interface font at weight 500.
    return uiFont (label.getFont().getHeight(), 500);
}

//==============================================================================
void VorlaLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Other slider styles use JUCE's drawing, which still picks up the slider colours stored by
    // applyTheme.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    const float cy = (float) y + (float) height * 0.5f;

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle ((float) x, cy - 1.5f, (float) width, 3.0f, 1.5f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // sliderPos is a pixel position in the same coordinates as x, not a value or a fraction. With
    // x = 10 and sliderPos = 60 the filled part is 50 px long and the thumb spans 55 to 65.
    g.fillRoundedRectangle ((float) x, cy - 1.5f, sliderPos - (float) x, 3.0f, 1.5f);

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);
}

//==============================================================================
void VorlaLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics& g, int w, int h,
                                                   int, int, const juce::Image*, bool)
{
    // Only the strip is filled; the title text and the icon passed in are not drawn.
    g.setColour (juce::Colour (themePalette().barBackground));
    g.fillRect (0, 0, w, h);
}

void VorlaLookAndFeel::fillResizableWindowBackground (juce::Graphics& g, int, int, const juce::BorderSize<int>&,
                                                      juce::ResizableWindow& window)
{
    // An opaque window colour is replaced by the theme's, so windows follow a theme change without
    // setting it again. A translucent colour is kept, because that window means to show what lies
    // behind it.
    const auto own = window.getBackgroundColour();
    g.fillAll (own.isOpaque() ? juce::Colour (themePalette().windowBackground) : own);
}

void VorlaLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                                  juce::ResizableWindow& window)
{
    // Matches the background rule above: a window that is not fully opaque gets no frame either.
    if (! window.getBackgroundColour().isOpaque())
        return;
    // The border frames the window in the title bar's colour.
    juce::RectangleList<int> frame (juce::Rectangle<int> (w, h));
    // Taking the inner rectangle away leaves a ring. For a 400 x 300 window with a border of 4,
    // the 392 x 292 middle is left untouched.
    frame.subtract (border.subtractedFrom (juce::Rectangle<int> (w, h)));
    g.setColour (juce::Colour (themePalette().barBackground));
    g.fillRectList (frame);
}

juce::Button* VorlaLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // The document window takes ownership of the returned button.
    return new TitleBarButton (buttonType);
}

//==============================================================================
void VorlaLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool)
{
    const auto& p = themePalette();
    const auto area = button.getActiveArea();
    const bool front = button.isFrontTab();

    // The front tab ignores hovering; only the tabs behind it change tone under the mouse.
    g.setColour (juce::Colour (front ? p.text : (isMouseOver ? p.textSecondary : p.textFaint)));
    g.setFont (defaultFont (15.0f));
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);

    if (front)
    {
        g.setColour (juce::Colour (p.accent));
        g.fillRect (area.getX(), area.getBottom() - 2, area.getWidth(), 2);
    }
}

// Left empty on purpose, so that the bar shows whatever its parent painted.
void VorlaLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&)
{
}

void VorlaLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics& g, int w, int h)
{
    if (w <= 0)
        return;
    // One line along the bottom joins the tabs. JUCE keeps this layer beneath the front tab, so
    // that tab's accent underline stays visible on top of it.
    g.setColour (juce::Colour (themePalette().outline));
    g.fillRect (0, h - 1, w, 1);
}

//==============================================================================
void VorlaLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&)
{
    // The content of a call-out draws its own background and frame.
}

int VorlaLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 0;
}

//==============================================================================
namespace
{
// Owned by the releaser below. It is null before the first use and again after a shutdown.
VorlaLookAndFeel* sharedInstance = nullptr;

// Registered right after the shared look-and-feel is made (and after the Desktop, so JUCE's
// shutdown deletes this first). Takes the look-and-feel off the desktop when it is the default
// there, then deletes it; a later JUCE session (a plug-in host reloading us) makes a new one.
struct SharedLookAndFeelReleaser : private juce::DeletedAtShutdown
{
    ~SharedLookAndFeelReleaser() override
    {
        if (sharedInstance == nullptr)
            return;
        // JUCE expects a look-and-feel to be out of use before it is deleted. The comparison
        // leaves a default that someone else installed in place.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == sharedInstance)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        delete sharedInstance;
        // Clearing the pointer is what lets sharedLookAndFeel() build a fresh instance in a later
        // session.
        sharedInstance = nullptr;
    }
};
} // namespace

// Returns the shared instance and creates it when there is none. The reference holds only until
// JUCE's shutdown, so a caller must not keep it in anything that outlives a session.
VorlaLookAndFeel& sharedLookAndFeel()
{
    // The lock stops two simultaneous first calls from each making an instance and a releaser.
    static std::mutex creation;
    const std::lock_guard<std::mutex> lock (creation);

    if (sharedInstance == nullptr)
    {
        // JUCE deletes its shutdown objects in reverse order of creation. Making the Desktop first
        // keeps it alive while the releaser asks for the default look-and-feel, which the Desktop
        // holds.
        juce::Desktop::getInstance();
        sharedInstance = new VorlaLookAndFeel();
        // The pointer is not kept because the base class constructor registers the object, and
        // JUCE deletes it at shutdown.
        new SharedLookAndFeelReleaser();
    }
    return *sharedInstance;
}
