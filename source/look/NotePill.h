#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A small box with one note name; lit pills are tinted with the accent at their position
    (so a gradient accent runs across a row). Message thread only. */
class NotePill : public juce::Component
{
public:
    NotePill() = default;

    void setNote (const juce::String& text, bool shouldBeLit);
    /** A font family of its own; empty means the widget note font. */
    void setFontName (const juce::String& family);
    /** Where the pill samples a gradient accent, 0..1. */
    void setPosition (float newPosition);

    const juce::String& getNoteText() const noexcept { return noteText; }
    bool isLit() const noexcept { return lit; }
    float getPosition() const noexcept { return position; }
    const juce::String& getFontName() const noexcept { return fontName; }

    void paint (juce::Graphics&) override;

private:
    juce::String noteText;
    bool lit = false;
    float position = 0.5f;
    juce::String fontName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotePill)
};

/** A row of note pills of one size, aligned left, centred or right. Pills are sized from the
    row height (and, with a sizing text, made wide enough for it). Message thread only. */
class NotePillRow : public juce::Component
{
public:
    NotePillRow() = default;

    /** Rebuilds the pills from the names (pill i is lit when mask[i] is set); nothing happens
        when names and mask equal the current ones. */
    void setNotes (const std::vector<juce::String>& names, const std::vector<bool>& litMask);
    void setFontName (const juce::String& family);
    /** When not empty every pill is made wide enough for this text. */
    void setSizingText (const juce::String& text);
    /** 0 left, 1 centre, 2 right (clamped). */
    void setAlignment (int newAlignment);

    int getAlignment() const noexcept { return alignment; }
    int getNumPills() const noexcept { return pills.size(); }
    NotePill* getPill (int index) const noexcept { return pills[index]; }

    struct PillMetrics
    {
        int width;
        int gap;
    };
    /** Pill width and gap for a row height. */
    PillMetrics pillMetrics (int rowHeight) const;

    /** Width of all pills with their gaps at the current height (0 without pills). */
    int getTotalWidth() const;

    void resized() override;

private:
    juce::OwnedArray<NotePill> pills;
    std::vector<juce::String> names;
    std::vector<bool> litMask;
    int alignment = 0;
    juce::String fontName;
    juce::String sizingText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotePillRow)
};
