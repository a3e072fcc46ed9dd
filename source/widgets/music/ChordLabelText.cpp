/*
 * Turns a chord into display strings and works out the font sizes and rectangles needed to draw
 * them. The functions keep no state: chordLabelTexts() supplies the strings, fitFontSize() and
 * textBounds() fit and locate a line, and alternateRowBounds() divides the space for the
 * alternates.
 */
#include "widgets/music/ChordLabelText.h"

#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"
#include "theory/KeySpelling.h"

#include <algorithm>
#include <cmath>

juce::StringArray chordLabelModeNames()
{
    // The position in this list is the mode number: the settings panel hands the chosen index
    // straight to setLabelMode(), so the order must match ChordLabelMode.
    return { "Chord symbol", "Roman numeral", "Both", "Symbol + alternates" };
}

ChordLabelTexts chordLabelTexts (const ChordResult& chord, const std::vector<int>& notes, int mode, int scheme,
                                 int keyIndex)
{
    ChordLabelTexts texts;
    if (! chord.hasChord())
        return texts;

    texts.symbol = chordDisplayName (chord, scheme, keyIndex);

    const auto& table = keyTable();
    // A negative key falls back to entry 0 and one past the end to the last entry. The symbol
    // above receives keyIndex unchanged.
    const int tonicIndex = keyIndex < 0 ? 0 : std::min (keyIndex, (int) table.size() - 1);
    texts.numeral = romanNumeralLabel (chord, table.empty() ? 0 : table[(size_t) tonicIndex].tonic);

    if (mode == ChordLabelMode::symbolAndAlternates)
    {
        const auto readings = chordAlternatives (notes);
        // Starts at 1 because the first reading is not listed as an alternate. With one reading or
        // none, the list stays empty.
        for (size_t i = 1; i < readings.size(); ++i)
            texts.alternates.add (chordDisplayName (readings[i], scheme, keyIndex));
    }
    return texts;
}

float fitFontSize (const juce::Font& font, const juce::String& text, float wanted, float maxWidth)
{
    const float size = juce::jlimit (0.1f, 10000.0f, wanted);
    const float measured = font.withHeight (size).getStringWidthFloat (text);
    // Assumes that width grows in proportion to height: 60 wanted, 300 px measured and 200 px
    // allowed gives 40. Empty text measures 0 and keeps its size.
    if (measured > maxWidth && measured > 0.0f)
        return size * (maxWidth / measured);
    return size;
}

juce::Rectangle<int> textBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                 juce::Justification justification)
{
    const int w = std::max (1, (int) std::ceil (font.getStringWidthFloat (text)));
    const int h = std::max (1, (int) std::ceil (font.getHeight()));
    // Text wider than the area sticks out equally on both sides: 120 px in a 100 px area starts 10
    // px to its left.
    const int x = area.getX() + (area.getWidth() - w) / 2;
    int y = area.getY() + (area.getHeight() - h) / 2;
    if (justification.testFlags (juce::Justification::bottom))
        y = area.getBottom() - h;
    else if (justification.testFlags (juce::Justification::top))
        y = area.getY();
    return { x, y, w, h };
}

std::vector<juce::Rectangle<int>> alternateRowBounds (int width, int height, int top, int rowCount)
{
    std::vector<juce::Rectangle<int>> rows;
    const int count = std::max (rowCount, 1);
    // Whole pixels only: 50 px for 3 rows gives 16 each and leaves 2 unused at the bottom. When
    // the minimum of 1 px uses up the space early, the later rows get height 0 but are still
    // returned, so callers can index by name.
    const int r = std::max ((height - top) / count, 1);
    int y = top;
    for (int i = 0; i < count; ++i)
    {
        const int rowHeight = std::max (0, std::min (r, height - y));
        rows.emplace_back (0, y, width, rowHeight);
        y += rowHeight;
    }
    return rows;
}
