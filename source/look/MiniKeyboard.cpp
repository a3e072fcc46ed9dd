/*
 * Turns a set of semitone numbers into a row of white keys with black keys laid over them. The
 * setters store state and ask for a repaint only on a real change, while paint() derives the whole
 * layout afresh from the octave count, the last key and the component's size. Both key tables work
 * within one octave: a key's remainder by 12 selects the entry, and its quotient shifts the result
 * by seven white keys an octave.
 */
#include "look/MiniKeyboard.h"

#include "look/ThemePalette.h"

namespace
{
// White-key index of each semitone (-1 for the black keys), and for each black key the white
// key to its left.
constexpr int whiteIndex[12] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
constexpr int whiteLeftOfBlack[12] = { -1, 0, -1, 1, -1, -1, 3, -1, 4, -1, 5, -1 };

constexpr juce::uint32 whiteKeyColour = 0xFFDDDDE1;
constexpr juce::uint32 blackKeyColour = 0xFF2C2C30;
} // namespace

void MiniKeyboard::setNotes (const std::vector<int>& newNotes)
{
    std::set<int> next;
    for (int n : newNotes)
        if (n >= 0)
            next.insert (n);

    if (next == notes)
        return;
    notes = std::move (next);
    repaint();
}

void MiniKeyboard::clearNotes()
{
    if (notes.empty())
        return;
    notes.clear();
    repaint();
}

void MiniKeyboard::setOctaveCount (int count)
{
    if (count == octaveCount)
        return;
    octaveCount = count;
    repaint();
}

int MiniKeyboard::getOctaveCount() const
{
    if (octaveCount >= 1)
        return octaveCount;
    if (notes.empty())
        return 1;
    return juce::jmin (*notes.rbegin() / 12 + 1, 6);
}

void MiniKeyboard::setLastKey (int key)
{
    // A black last key moves up one semitone so the keyboard ends on a white key: 13 has remainder
    // 1, which is black, so 14 is stored. getWhiteKeyCount() relies on this, as whiteIndex would
    // give it -1 for a black key.
    const int next = key < 0 ? -1 : key + (whiteIndex[key % 12] < 0 ? 1 : 0);
    if (next == lastKey)
        return;
    lastKey = next;
    repaint();
}

int MiniKeyboard::getWhiteKeyCount() const
{
    const int octaves = getOctaveCount();
    if (lastKey < 0 || lastKey >= 12 * octaves - 1)
        return 7 * octaves;
    // With two octaves and last key 16 this gives 7 * 1 + 2 + 1 = 10 white keys.
    return 7 * (lastKey / 12) + whiteIndex[lastKey % 12] + 1;
}

void MiniKeyboard::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    if (w < 14.0f || h < 6.0f)
        return;

    const auto& p = themePalette();
    const int octaves = getOctaveCount();
    // Must cover the same range as getWhiteKeyCount(), or the keys would not fill the width
    // exactly. Notes beyond it stay in the set but are not drawn.
    const int keys = lastKey >= 0 ? juce::jmin (lastKey + 1, 12 * octaves) : 12 * octaves;
    const float e = w / (float) getWhiteKeyCount();
    const float f = juce::jmin (0.12f * e, 1.0f);
    const float r = juce::jmin (0.22f * e, 2.0f);
    auto lit = [this] (int key) { return notes.count (key) != 0; };

    for (int i = 0; i < keys; ++i)
    {
        const int white = whiteIndex[i % 12];
        if (white < 0)
            continue;
        const float x = (float) (white + 7 * (i / 12)) * e;
        g.setColour (juce::Colour (lit (i) ? p.accent : whiteKeyColour));
        g.fillRoundedRectangle (x, 0.0f, juce::jmax (e - f, 1.0f), h, r);
    }

    const float blackWidth = juce::jmax (0.62f * e, 2.0f);
    const float blackHeight = 0.62f * h;
    // Black keys need a second pass, since a white key drawn later would cover the half of the
    // black key that overlaps it.
    for (int i = 0; i < keys; ++i)
    {
        const int left = whiteLeftOfBlack[i % 12];
        if (left < 0)
            continue;
        // The centre lies in the middle of the gap between two white keys: with e = 20 and f = 1,
        // key 1 is centred at 19.5.
        const float centre = (float) (left + 1 + 7 * (i / 12)) * e - f * 0.5f;

        // A background-coloured shape, wider by f on both sides, separates the black key from its
        // white neighbours.
        g.setColour (juce::Colour (p.windowBackground));
        g.fillRoundedRectangle (centre - blackWidth * 0.5f - f, 0.0f, blackWidth + 2.0f * f, blackHeight, r);
        g.setColour (juce::Colour (lit (i) ? p.accent : blackKeyColour));
        g.fillRoundedRectangle (centre - blackWidth * 0.5f, 0.0f, blackWidth, blackHeight, r);
    }
}
