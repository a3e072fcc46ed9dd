/*
 * Draws single note boxes and lays them out in a row. The row owns its pills and hands each one
 * its text, lit state, font and place along the accent, and the pills only paint what they hold.
 * Pill size depends on the row height, the font and the sizing text, so a change to any of these
 * leads back to resized(). The measuring code and the painting code share one font helper, which
 * keeps measured widths true to the drawn text.
 */
#include "look/NotePill.h"

#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "look/ThemePalette.h"

namespace
{
juce::Font pillFont (const juce::String& family, float height)
{
    // The text is half the pill height, held between 9 and 30: a height of 28 gives 14, and a
    // height of 12 gives 9 rather than 6.
    return monoFontFor (family, juce::jlimit (9.0f, 30.0f, height * 0.5f), 500);
}
} // namespace

void NotePill::setNote (const juce::String& text, bool shouldBeLit)
{
    noteText = text;
    lit = shouldBeLit;
    repaint();
}

void NotePill::setFontName (const juce::String& family)
{
    if (family == fontName)
        return;
    fontName = family;
    repaint();
}

void NotePill::setPosition (float newPosition)
{
    position = newPosition;
    repaint();
}

void NotePill::paint (juce::Graphics& g)
{
    const auto& p = themePalette();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const juce::Colour a (accentColourAt (position));

    g.setColour (lit ? a.withAlpha ((juce::uint8) 0x24) : juce::Colour (p.surface));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 1.0f);

    g.setColour (lit ? a.withAlpha ((juce::uint8) 0x66) : juce::Colour (p.outline));
    // The half-pixel inset keeps the one-pixel stroke inside the bounds, where it would otherwise
    // be clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 1.0f, 1.0f);

    g.setColour (lit ? a : juce::Colour (p.textSecondary));
    g.setFont (pillFont (fontName, h));
    g.drawText (noteText, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
NotePillRow::PillMetrics NotePillRow::pillMetrics (int rowHeight) const
{
    const float h = (float) rowHeight;
    // A row height of 40 gives 28.8, rounded to 29, and then a gap of 5.8, rounded to 6.
    int width = juce::jlimit (24, 72, juce::roundToInt (0.72f * h));

    if (sizingText.isNotEmpty())
    {
        const auto font = pillFont (fontName, h);
        const float textWidth = glyphRunWidth (font, sizingText);
        // The sizing text can only widen a pill. The added share of the font height leaves room at
        // the sides of the text.
        width = juce::jmax (width, juce::roundToInt (textWidth) + juce::roundToInt (0.9f * font.getHeight()));
    }

    return { width, juce::jmax (juce::roundToInt (0.2f * (float) width), 3) };
}

int NotePillRow::getTotalWidth() const
{
    const int count = pills.size();
    if (count == 0)
        return 0;
    const auto m = pillMetrics (getHeight());
    // Gaps lie only between pills, so three pills of 29 with gaps of 6 take 3 * 29 + 2 * 6 = 99.
    return count * m.width + (count - 1) * m.gap;
}

void NotePillRow::resized()
{
    const auto m = pillMetrics (getHeight());
    const int total = getTotalWidth();
    // When the pills are wider than the row, the start goes negative: a centred row then overflows
    // at both ends and a right-aligned one at the left.
    int x = alignment == 1 ? (getWidth() - total) / 2 : alignment == 2 ? getWidth() - total : 0;

    for (auto* pill : pills)
    {
        pill->setBounds (x, 0, m.width, getHeight());
        x += m.width + m.gap;
    }
}

void NotePillRow::setNotes (const std::vector<juce::String>& newNames, const std::vector<bool>& newMask)
{
    if (newNames == names && newMask == litMask)
        return;

    names = newNames;
    litMask = newMask;
    // This deletes the old pills, so pointers obtained from getPill() do not outlive a change of
    // notes.
    pills.clear();

    const size_t count = names.size();
    for (size_t i = 0; i < count; ++i)
    {
        auto* pill = pills.add (new NotePill());
        // A mask shorter than the names leaves the remaining pills unlit.
        pill->setNote (names[i], i < litMask.size() && litMask[i]);
        pill->setFontName (fontName);
        // Three pills get 0, 0.5 and 1. A single pill takes the middle, which also avoids dividing
        // by zero.
        pill->setPosition (count >= 2 ? (float) i / (float) (count - 1) : 0.5f);
        addAndMakeVisible (pill);
    }

    // New pills have no bounds yet, and the row's own size has not changed, so the layout must be
    // run by hand.
    resized();
}

void NotePillRow::setFontName (const juce::String& family)
{
    if (family == fontName)
        return;
    fontName = family;
    for (auto* pill : pills)
        pill->setFontName (fontName);
    resized();
}

void NotePillRow::setSizingText (const juce::String& text)
{
    if (text == sizingText)
        return;
    sizingText = text;
    resized();
}

void NotePillRow::setAlignment (int newAlignment)
{
    newAlignment = juce::jlimit (0, 2, newAlignment);
    if (newAlignment == alignment)
        return;
    alignment = newAlignment;
    resized();
}
