#pragma once

// Spelling the notes of a chord as a musician reads them: a chord tone takes its letter from the
// chord's root and its degree (the third two letters above the root, the fifth four, ...), so D
// major in C major reads D F# A rather than D Gb A. The root and every note outside the chord keep
// the key's spelling.

#include "theory/KeySpelling.h"

/** The parts of a chord reading that decide how its tones are spelled. */
struct ChordSpelling
{
    int root = -1;                      // pitch class, -1 without a chord
    int quality = ChordQuality::none;
    IntervalSet intervals;
    SpellingMap overrides;
    /** The letter (0..6) the root is written with; -1: the key's spelling of the root. */
    int rootLetter = -1;

    static ChordSpelling of (const ChordResult& chord);
    bool hasChord() const noexcept { return root >= 0 && quality >= 0 && quality < ChordQuality::none; }
    bool operator== (const ChordSpelling& o) const
    {
        return root == o.root && quality == o.quality && intervals == o.intervals && overrides == o.overrides
               && rootLetter == o.rootLetter;
    }
    bool operator!= (const ChordSpelling& o) const { return ! operator== (o); }
};

/** The shown accidental of a double flat (-2 already means that the signature covers the note). */
constexpr int shownDoubleFlat = -3;

/** The note spelled as a tone of the chord when it is one, else by the key. The accidental may be
    -2 or +2 (a double flat or sharp); the octave is the letter's own (B#3 is MIDI 60). The shown
    accidental is -2 when the key signature already gives the letter that accidental, and
    shownDoubleFlat for a double flat. */
SpelledNote spellNoteInChord (int note, const ChordSpelling& chord, const KeyInfo& key) noexcept;

/** The chord as a staff writes it: when the root is a black key whose spelling in the key makes
    a chord tone a double sharp or flat, and the root's other spelling (F# for Gb, Eb for D#)
    writes every tone with at most one accidental, the root takes that other letter. Otherwise
    the chord as it is.
    Chord names keep the key's spelling; only notes on a staff use this. */
ChordSpelling spellingForStaff (const ChordSpelling& chord, const KeyInfo& key) noexcept;

/** How far above the root letter a degree text's letter lies ("b3" 2, "#11" 3, "bb7" 6), -1
    when the text names no degree. */
int degreeLetterOffset (const juce::String& degree);

/** A spelled letter's name in a naming scheme, double accidentals written "bb" and "##". */
juce::String spelledLetterName (int letter, int accidental, int scheme);

/** A pitch class named as it is spelled in the chord (or the key). */
juce::String pitchClassNameInChord (int pitchClass, const ChordSpelling& chord, int scheme, int keyIndex);

/** A MIDI note named as it is spelled in the chord (or the key), followed by its octave number
    (spelled octave + offset - 4, as noteNameInKey). Empty for a negative note. */
juce::String noteNameInChord (int note, int octaveOffset, const ChordSpelling& chord, int scheme, int keyIndex);
