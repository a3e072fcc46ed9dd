#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's flat look for JUCE's stock components (buttons, toggle buttons, text editors,
    combo boxes, menus, labels, horizontal sliders, scroll bars, tab bars, call-out boxes and the
    standalone window's title bar). Colours come from the process-wide ThemePalette and fonts
    from the interface font functions; nothing is stored here beyond what the JUCE base keeps.

    After a theme, accent or interface-font change call applyTheme() and send
    lookAndFeelChanged() through the components that use it. Message thread only. */
class VorlaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Loads the embedded fonts, makes the embedded sans the default family and applies the
        current theme. */
    VorlaLookAndFeel();

    /** Re-reads the palette and the interface font: default family, colour scheme and the
        colour identifiers of the stock components. The caller repaints. */
    void applyTheme();

    /** JUCE 7 on Linux cannot find fonts loaded from memory by their family name, so the
        default family and the two embedded family names resolve to the embedded faces here
        (plain or bold); any other family goes to the system as before. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** The default family (the interface font, else the embedded sans) at a height. */
    juce::Font defaultFont (float height);

    // ScrollBar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // LookAndFeel
    std::unique_ptr<juce::DropShadower> createDropShadowerForComponent (juce::Component&) override;

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // TextEditor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // PopupMenu
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    // ComboBox
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                       int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Label
    juce::Font getLabelFont (juce::Label&) override;

    // Slider
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    // DocumentWindow
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    /** The window's background and its resizable border in the theme's colours (the standalone
        window is made with the class library's default colour); a see-through window stays
        see-through. */
    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;

    // TabbedButtonBar
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

    // CallOutBox
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlaLookAndFeel)
};

/** The process-wide look-and-feel that the editor installs as the desktop default and on its
    top-level windows. Created on first use (thread-safe) and kept for the rest of the JUCE
    session; JUCE's shutdown releases it (after taking it off the desktop) so that no leak is
    reported, and a later session creates a new one. */
VorlaLookAndFeel& sharedLookAndFeel();
