#pragma once

// The 24 keys, spelling a note by a key signature, and Roman-numeral scale degrees.

#include "theory/ChordTypes.h"

#include <vector>

/** One key of the key table. */
struct KeyInfo
{
    juce::String name;  // English short name: "C", "F#", "Bbm"
    int tonic = 0;      // pitch class 0..11
    int minor = 0;      // 1 for a minor key
    int signature = 0;  // sharps when positive, flats when negative
};

/** A note spelled in a key. */
struct SpelledNote
{
    int letter = 0;           // 0..6 for C D E F G A B
    int accidental = 0;       // -1 flat, 0 natural, +1 sharp
    int octave = 0;           // octave of the letter, MIDI 60 in octave 4
    int shownAccidental = 0;  // -2 when the signature already gives it, else the accidental to draw
};

/** Case and sign of a Roman numeral for a quality ("vii" + "ø" ...). */
struct NumeralStyle
{
    bool lowerCase = false;
    juce::String sign;  // "+", "°", "ø" or empty
};

constexpr int numKeys = 24;

/** The keys: 0..11 major from C upward, 12..23 minor. Built once, thread-safely. */
const std::vector<KeyInfo>& keyTable();

/** The key at an index clamped into 0..23. */
const KeyInfo& keyAt (int index);

/** Letter, accidental and octave of a MIDI note in a key. */
SpelledNote spellNote (int note, const KeyInfo& key) noexcept;

/** Accidental and upper-case numeral of a pitch class above a tonic: "bIII", "V", "#IV". */
juce::String degreeNumeral (int pitchClass, int tonic);

/** Lower case for minor-third qualities; "+" for aug, "°" for dim and dim7, "ø" for halfdim7. */
NumeralStyle qualityNumeralStyle (int quality);

/** "V7", "viiø7", "I/III", ... of a reading in the key of the tonic; empty without a chord. */
juce::String romanNumeralLabel (const ChordResult& result, int tonic);

/** Degree of a pitch within a chord on the tonic: the degree text with mode 1, otherwise with
    Roman numerals ("b9" -> "bIX"). Empty for a negative pitch or tonic. */
juce::String degreeLabel (int pitch, int tonic, int quality, IntervalSet intervals, int mode,
                          const SpellingMap* overrides = nullptr);
