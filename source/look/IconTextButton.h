#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's text button: a label with an optional vector icon (ButtonIcons.h), colour
    swatch and drop-down chevron, centred as one run, in four variants:
    0 filled with the accent, 1 plain (the default), 2 accent outline, 3 field.
    It paints itself from the ThemePalette (scaled by uiScale) without asking the look-and-feel;
    clicks, toggling and onClick are the TextButton's. Message thread only. */
class IconTextButton : public juce::TextButton
{
public:
    enum Variant
    {
        filled = 0,
        plain = 1,
        accentOutline = 2,
        field = 3
    };

    IconTextButton() = default;
    explicit IconTextButton (const juce::String& label) : juce::TextButton (label) {}

    /** Icon number 1..18, 0 for none (other numbers reserve the space but draw nothing). */
    void setIcon (int newIconId);
    /** Variant 0..3 (clamped). */
    void setVariant (int newVariant);
    /** Hides the label, leaving the icon (and swatch and chevron). */
    void setIconOnly (bool shouldBeIconOnly);
    /** Label in the small mono font; there is no way back. */
    void setMonoLabel();
    /** Adds a drop-down chevron after the label; there is no way back. */
    void setChevron();
    /** A colour dot before the icon (ARGB; 0 = none). Repaints only when it changes. */
    void setSwatchColour (juce::uint32 argb);

    int getIcon() const noexcept { return iconId; }
    int getVariant() const noexcept { return variant; }
    bool isIconOnly() const noexcept { return iconOnly; }
    bool hasMonoLabel() const noexcept { return monoLabel; }
    bool hasChevron() const noexcept { return chevron; }
    juce::uint32 getSwatchColour() const noexcept { return swatchColour; }

    /** The width that fits the content with its padding, in whole pixels. */
    int getIdealWidth() const;

    /** The label colour (also the icon's) for the current variant, theme and enablement. */
    juce::Colour labelColour() const;

    /** Variant 3 draws a dashed border instead of a solid one; set by the owner. */
    bool dashedBorder = false;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    struct Layout
    {
        juce::Font font;
        juce::String label;
        float labelWidth = 0.0f;
        float contentWidth = 0.0f;
    };
    Layout layout() const;

    int iconId = 0;
    int variant = plain;
    bool monoLabel = false;
    bool chevron = false;
    bool iconOnly = false;
    juce::uint32 swatchColour = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconTextButton)
};
