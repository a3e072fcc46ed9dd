#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A "KEY" caption followed by a key or note name, in the accent on an accent-tinted frame.
    It takes no mouse clicks (nor do its children). Message thread only. */
class KeyBadge : public juce::Component
{
public:
    KeyBadge();

    void setKeyText (const juce::String& text);
    void setFontName (const juce::String& family);
    /** Side insets of 12 px instead of 8 (the key badge widget uses them); no way back. */
    void setLargePadding();

    const juce::String& getKeyText() const noexcept { return keyText; }
    bool hasLargePadding() const noexcept { return largePadding; }

    void paint (juce::Graphics&) override;

private:
    juce::String keyText { "C" };
    bool largePadding = false;
    juce::String fontName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyBadge)
};
