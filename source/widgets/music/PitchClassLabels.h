#pragma once

#include "theory/ChordTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

/*  The texts the note pills and the key badge show for pitch classes. */

/** Label modes of the note pills. */
namespace NotePillLabel
{
enum : int
{
    names = 0,
    romanDegrees = 1,
    numericDegrees = 2
};
} // namespace NotePillLabel

/** "Note names", "Degrees (I bIII V)", "Degrees (1 b3 5)". */
juce::StringArray notePillLabelNames();

/** The widest label a pill must fit in a mode: "bXIII" for Roman degrees, "#11" for numeric
    degrees, else the longest pitch-class name in the key and scheme. */
juce::String notePillSizingText (int labelMode, int scheme, int keyIndex);

/** The chord facts the pills need (from the snapshot). */
struct PillChord
{
    int root = -1;                        // −1 without a chord
    int quality = ChordQuality::none;
    IntervalSet intervals;
    SpellingMap spellings;
};

/** One text per pitch class, in the given order: the note name (a chord tone spelled by the
    chord, anything else in the key), or the
    degree above the chord root (the key's tonic without a chord); a degree that comes back
    empty falls back to the name. */
juce::StringArray notePillTexts (const std::vector<int>& pitchClasses, const PillChord& chord, int labelMode,
                                 int scheme, int keyIndex);

/** The key badge's text: "--" for a negative pitch class, "?" above 11, else the pitch class
    spelled in the key (so a flat key never shows a sharp name). */
juce::String keyBadgeText (int pitchClass, int scheme, int keyIndex);
