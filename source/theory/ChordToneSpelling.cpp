#include "theory/ChordToneSpelling.h"

#include "theory/ChordNames.h"
#include "theory/NoteNames.h"

namespace
{
const int naturalPitchClass[7] = { 0, 2, 4, 5, 7, 9, 11 };
const int sharpOrder[7] = { 3, 0, 4, 1, 5, 2, 6 };
const int flatOrder[7] = { 6, 2, 5, 1, 4, 0, 3 };

int signatureAccidental (const KeyInfo& key, int letter) noexcept
{
    const int signature = juce::jlimit (-7, 7, key.signature);
    for (int i = 0; i < signature; ++i)
        if (sharpOrder[i] == letter)
            return 1;
    for (int i = 0; i < -signature; ++i)
        if (flatOrder[i] == letter)
            return -1;
    return 0;
}
} // namespace

ChordSpelling ChordSpelling::of (const ChordResult& chord)
{
    ChordSpelling s;
    if (! chord.hasChord())
        return s;
    s.root = pitchClassOf (chord.root);
    s.quality = chord.quality;
    s.intervals = chord.intervals;
    s.overrides = chord.spelling;
    return s;
}

int degreeLetterOffset (const juce::String& degree)
{
    const int firstDigit = degree.indexOfAnyOf ("0123456789");
    if (firstDigit < 0)
        return -1;
    const auto digits = degree.substring (firstDigit);
    if (! digits.containsOnly ("0123456789"))
        return -1;
    const int number = digits.getIntValue();
    return number >= 1 ? (number - 1) % 7 : -1;
}

SpelledNote spellNoteInChord (int note, const ChordSpelling& chord, const KeyInfo& key) noexcept
{
    const auto byKey = spellNote (note, key);
    if (! chord.hasChord())
        return byKey;

    const int interval = pitchClassOf (note - chord.root);
    if (interval == 0 || ! chord.intervals.contains (interval))
        return byKey;

    const int offset = degreeLetterOffset (degreeName (interval, chord.quality, chord.intervals, &chord.overrides));
    if (offset < 0)
        return byKey;

    const auto rootSpelled = spellNote (chord.root + 60, key);
    const int letter = (rootSpelled.letter + offset) % 7;

    // The accidental that turns the letter into this pitch, folded into -6..5.
    int accidental = pitchClassOf (note - naturalPitchClass[letter]);
    if (accidental > 5)
        accidental -= 12;
    if (accidental < -2 || accidental > 2)
        return byKey; // the degree text does not fit the pitch; never draw a wrong letter

    SpelledNote spelled;
    spelled.letter = letter;
    spelled.accidental = accidental;
    // The letter's octave: the one in which letter + accidental gives exactly this note.
    spelled.octave = floorDiv12 (note - naturalPitchClass[letter] - accidental) - 1;
    spelled.shownAccidental = accidental == signatureAccidental (key, letter) ? -2
                              : accidental == -2                             ? shownDoubleFlat
                                                                             : accidental;
    return spelled;
}

juce::String spelledLetterName (int letter, int accidental, int scheme)
{
    if (accidental == 2)
        return letterNoteName (letter, 0, scheme) + "##";
    if (accidental == -2)
        return letterNoteName (letter, 0, scheme) + "bb";
    return letterNoteName (letter, accidental, scheme);
}

juce::String pitchClassNameInChord (int pitchClass, const ChordSpelling& chord, int scheme, int keyIndex)
{
    if (pitchClass < 0 || pitchClass > 11)
        return "?";
    const auto spelled = spellNoteInChord (pitchClass + 60, chord, keyAt (keyIndex));
    return spelledLetterName (spelled.letter, spelled.accidental, scheme);
}

juce::String noteNameInChord (int note, int octaveOffset, const ChordSpelling& chord, int scheme, int keyIndex)
{
    if (note < 0)
        return {};
    const auto spelled = spellNoteInChord (note, chord, keyAt (keyIndex));
    const auto octave = (juce::int64) spelled.octave + octaveOffset - 4;
    return spelledLetterName (spelled.letter, spelled.accidental, scheme) + juce::String (octave);
}
