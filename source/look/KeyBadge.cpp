/*
 * Paints a tinted frame with a small caption and a larger key name, both sized from the
 * component's height. The setters repaint only on a real change, and paint() works out the whole
 * layout afresh each time.
 */
#include "look/KeyBadge.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

KeyBadge::KeyBadge()
{
    setInterceptsMouseClicks (false, false);
}

void KeyBadge::setKeyText (const juce::String& text)
{
    if (text == keyText)
        return;
    keyText = text;
    repaint();
}

void KeyBadge::setFontName (const juce::String& family)
{
    if (family == fontName)
        return;
    fontName = family;
    repaint();
}

void KeyBadge::setLargePadding()
{
    if (largePadding)
        return;
    largePadding = true;
    repaint();
}

void KeyBadge::paint (juce::Graphics& g)
{
    const juce::Colour accent (themePalette().accent);
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (accent.withAlpha ((juce::uint8) 0x1F));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 1.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0x54));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 1.0f, 1.0f);

    const int pad = largePadding ? 12 : 8;
    const int available = juce::jmax (getWidth() - 2 * pad, 0);
    // Too narrow for text: the frame alone remains.
    if (available <= 0)
        return;

    // At 100 by 50 with 8 px insets, the key is 21 high and the caption 8.82. The caption takes 25
    // of the 84 px available and the gap 4, leaving 55 for the key.
    const float keyHeight = juce::jlimit (12.0f, 44.0f, 0.42f * h);
    const float captionHeight = juce::jmax (0.42f * keyHeight, 8.0f);
    const int captionWidth = juce::jmin (available, juce::roundToInt (2.8f * captionHeight));

    g.setColour (accent);
    g.setFont (monoFontFor (fontName, captionHeight, 500));
    g.drawText ("KEY", pad, 0, captionWidth, getHeight(), juce::Justification::centredLeft, true);

    const int gap = juce::jmin (available - captionWidth, juce::roundToInt (captionHeight * 0.5f));
    const int keyWidth = available - captionWidth - gap;
    if (keyWidth <= 0)
        return;

    g.setFont (monoFontFor (fontName, keyHeight, 600));
    // One line, squeezed to no less than 80% of its width before it is shortened.
    g.drawFittedText (keyText, pad + captionWidth + gap, 0, keyWidth, getHeight(), juce::Justification::centredLeft, 1, 0.8f);
}
