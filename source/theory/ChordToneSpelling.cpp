#include "theory/ChordToneSpelling.h"

#include "theory/ChordNames.h"
#include "theory/NoteNames.h"

#include <cstdlib>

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

namespace
{
/** The accidental that turns the letter into the pitch class, folded into -6..5. */
int accidentalFor (int note, int letter) noexcept
{
    int accidental = pitchClassOf (note - naturalPitchClass[letter]);
    return accidental > 5 ? accidental - 12 : accidental;
}

/** The letter of the chord's root: its own choice, else the key's spelling. */
int rootLetterOf (const ChordSpelling& chord, const KeyInfo& key) noexcept
{
    return chord.rootLetter >= 0 ? chord.rootLetter % 7 : spellNote (chord.root + 60, key).letter;
}

/** The letter a chord tone takes above a root letter; -1 for the root and notes outside the
    chord, or when the degree text names no letter. */
int chordToneLetter (int note, const ChordSpelling& chord, int rootLetter) noexcept
{
    const int interval = pitchClassOf (note - chord.root);
    if (! chord.intervals.contains (interval))
        return -1;
    if (interval == 0)
        return rootLetter;
    const int offset = degreeLetterOffset (degreeName (interval, chord.quality, chord.intervals, &chord.overrides));
    return offset < 0 ? -1 : (rootLetter + offset) % 7;
}
} // namespace

SpelledNote spellNoteInChord (int note, const ChordSpelling& chord, const KeyInfo& key) noexcept
{
    const auto byKey = spellNote (note, key);
    if (! chord.hasChord())
        return byKey;

    const bool rootRespelled = chord.rootLetter >= 0;
    const int interval = pitchClassOf (note - chord.root);
    if (interval == 0 && ! rootRespelled)
        return byKey;
    const int letter = chordToneLetter (note, chord, rootLetterOf (chord, key));
    if (letter < 0)
        return byKey;

    const int accidental = accidentalFor (note, letter);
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

ChordSpelling spellingForStaff (const ChordSpelling& chord, const KeyInfo& key) noexcept
{
    if (! chord.hasChord() || chord.rootLetter >= 0)
        return chord;
    // The largest accidental among the chord's tones when the root is written with a letter.
    const auto widestAccidental = [&chord] (int rootLetter)
    {
        int widest = 0;
        for (int interval = 0; interval < 12; ++interval)
        {
            const int note = chord.root + interval + 60;
            const int letter = chordToneLetter (note, chord, rootLetter);
            if (letter >= 0)
                widest = juce::jmax (widest, std::abs (accidentalFor (note, letter)));
        }
        return widest;
    };
    // Only a root on a black key has another plain spelling; a natural root keeps its letter
    // (C diminished seventh keeps its B double flat rather than turning into B#).
    const int keyLetter = spellNote (chord.root + 60, key).letter;
    if (std::abs (accidentalFor (chord.root + 60, keyLetter)) != 1 || widestAccidental (keyLetter) < 2)
        return chord;
    // The root's other spelling: the letter above with a flat, or the letter below with a sharp.
    for (const int other : { (keyLetter + 1) % 7, (keyLetter + 6) % 7 })
    {
        if (std::abs (accidentalFor (chord.root + 60, other)) != 1 || widestAccidental (other) >= 2)
            continue;
        auto respelled = chord;
        respelled.rootLetter = other;
        return respelled;
    }
    return chord;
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
