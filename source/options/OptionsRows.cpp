/*
 * Builds a page by cutting rectangles off the top of one shared area and noting in
 * OptionsPageParts what to paint and what to show. The area is held by reference, so a caller may
 * trim it between calls. beginSection() must come before a card's rows and endSection() after
 * them, because the card is stored only when its final height is known. The measuring functions at
 * the end come first in practice, as a row's height is needed before the row is cut.
 */
#include "options/OptionsRows.h"

#include "look/Fonts.h"
#include "look/ToggleSwitch.h"

void OptionsPageParts::clear()
{
    // The lists hold plain pointers, so clearing them neither hides nor deletes a component.
    cards.clear();
    textBlocks.clear();
    toggleHits.clear();
    shown.clear();
}

void OptionsPageParts::showOnPage (juce::Component& component, juce::Rectangle<int> bounds)
{
    component.setBounds (bounds);
    shown.push_back (&component);
}

void OptionsPageLayout::beginSection (const juce::String& title)
{
    sectionTop = area.getY();
    sectionTitle = title;
    dividers.clear();
    firstRow = true;
    area.removeFromTop (title.isNotEmpty() ? 30 : 12);
}

juce::Rectangle<int> OptionsPageLayout::takeRow (int height, bool divider)
{
    // The line's position is read before the cut, so it lies on the new row's top edge. A row
    // taken without a divider still ends the first-row state, so the next one can get a line.
    if (divider && ! firstRow)
        dividers.push_back (area.getY());
    firstRow = false;
    const auto row = area.removeFromTop (juce::jmax (0, height));
    // Leaves 16 pixels on each side: an area 500 wide gives 468, and anything under 33 gives 0.
    const int width = area.getWidth() < 33 ? 0 : area.getWidth() - 32;
    return { area.getX() + 16, row.getY(), width, row.getHeight() };
}

juce::Rectangle<int> OptionsPageLayout::nextRow (int height)
{
    return takeRow (height, true);
}

juce::Rectangle<int> OptionsPageLayout::nextRowWithoutDivider (int height)
{
    return takeRow (height, false);
}

juce::Rectangle<int> OptionsPageLayout::endSection()
{
    area.removeFromTop (10);
    // The height covers the title space, the rows and the padding just removed: a titled card with
    // one row of 46 is 30 + 46 + 10 = 86. The gap of 16 below is outside it.
    const juce::Rectangle<int> bounds (area.getX(), sectionTop, area.getWidth(), juce::jmax (0, area.getY() - sectionTop));
    parts.cards.push_back ({ bounds, sectionTitle, dividers });
    area.removeFromTop (16);
    return bounds;
}

void OptionsPageLayout::addCallout (const juce::String& text)
{
    const int height = juce::jmax (measureTextHeight (uiFont (12.0f, 400), text, juce::jmax (area.getWidth() - 47, 80)) + 26, 44);
    const auto box = area.removeFromTop (height);
    parts.textBlocks.push_back ({ 2, box, {}, text });
    area.removeFromTop (18);
}

juce::Rectangle<int> OptionsPageLayout::addNote (const juce::String& text, int buttonWidth)
{
    const int measureWidth = juce::jmax (area.getWidth() - 44 - (buttonWidth > 0 ? buttonWidth + 12 : 0), 80);
    const int rowHeight = juce::jmax (measureTextHeight (uiFont (12.0f, 400), text, measureWidth) + 24, 34);
    firstRow = false;
    const auto row = area.removeFromTop (rowHeight);
    int w = area.getWidth() - 32;
    juce::Rectangle<int> button;
    if (buttonWidth > 0)
    {
        // The button is flush right and the text gives up its width plus 12. In an area 500 wide,
        // a button of 100 starts 384 from the left edge and leaves 356 for the text.
        button = { area.getX() + 16 + w - buttonWidth, row.getY() + (row.getHeight() - 28) / 2, buttonWidth, 28 };
        w -= buttonWidth + 12;
    }
    parts.textBlocks.push_back ({ 1, { area.getX() + 16, row.getY(), juce::jmax (0, w), row.getHeight() }, {}, text });
    return button;
}

void OptionsPageLayout::addToggleRow (juce::Rectangle<int> inner, const juce::String& title, const juce::String& blurb,
                                      ToggleSwitch& toggle)
{
    parts.showOnPage (toggle, { inner.getRight() - 38, inner.getY() + 12, 38, 21 });
    const auto textArea = inner.withTrimmedRight (juce::jmin (inner.getWidth(), 38 + 8));
    parts.textBlocks.push_back ({ 0, textArea, title, blurb });
    parts.toggleHits.push_back ({ textArea, &toggle });
}

int measureTextHeight (const juce::Font& font, const juce::String& text, int width)
{
    return wrappedTextHeight (font, text, width, 20);
}

int wrappedTextHeight (const juce::Font& font, const juce::String& text, int width, int maxLines)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, 0.0f, 0.0f, (float) width, 10000.0f, juce::Justification::topLeft, maxLines, 1.0f);
    int lines = 0;
    float lastBaseline = 0.0f;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const float baseline = glyphs.getGlyph (i).getBaselineY();
        // A new line is a baseline more than half a pixel lower than the last one, so rounding
        // within a line is not counted. Three lines at font height 12 give 3 x 15 = 45.
        if (lines == 0 || baseline > lastBaseline + 0.5f)
        {
            ++lines;
            lastBaseline = baseline;
        }
    }
    return juce::jmax (lines, 1) * juce::roundToInt (1.22f * font.getHeight());
}

int toggleRowHeight (const juce::String& blurb, int innerWidth)
{
    if (blurb.isEmpty())
        return 46;
    return juce::roundToInt (1.22 * 13.5) + measureTextHeight (uiFont (12.0f, 400), blurb, juce::jmax (innerWidth - 54, 80)) + 29;
}

int hintHeight (const juce::String& text, int width)
{
    if (text.isEmpty())
        return 0;
    return measureTextHeight (uiFont (11.0f, 400), text, juce::jmax (width, 80)) + 6;
}

void placeLabelAndControl (OptionsPageParts& parts, juce::Rectangle<int> inner, juce::Component& label, int labelWidth,
                           juce::Component& control, int controlWidth)
{
    const int a = inner.getWidth();
    int b = juce::jmin (a, labelWidth);
    int c = juce::jmin (a - b, controlWidth);
    if (c < controlWidth)
    {
        // Too narrow for both, so the label shrinks towards half the row: with 150 pixels, a label
        // of 96 and a control of 160 get 75 each.
        b = juce::jmin (juce::jmax (a / 2, a - controlWidth), labelWidth);
        c = juce::jmax (a - b, 0);
    }
    b = juce::jmax (0, b);
    parts.showOnPage (label, { inner.getX(), inner.getCentreY() - 10, b, 20 });
    parts.showOnPage (control, { inner.getX() + b, inner.getCentreY() - 15, c, 30 });
}
