#pragma once

// Texts of a chord: suffix, degree names, spelling choices and the full name in a key and a
// note-naming scheme. Suffix and degree texts always use "b" and "#".

#include "theory/ChordTypes.h"

enum class SuffixForm
{
    full,    // with the quality prefix ("m", "dim", "aug") and "b5" on a half-diminished seventh
    compact  // under Roman numerals, whose case and sign already show the quality
};

/** The text after the root: quality, extension, added tones, alterations and omissions.
    overrides may be null (no overrides). Qualities outside 0..14 give "?". */
juce::String chordSuffix (int quality, IntervalSet intervals, SuffixForm form = SuffixForm::full,
                          const SpellingMap* overrides = nullptr);

/** Length in characters of chordSuffix (quality, intervals) in full form without overrides,
    without building a juce::String (used when scoring readings). */
int chordSuffixLength (int quality, IntervalSet intervals) noexcept;

/** Degree text of an interval (folded into 0..11) in a chord, e.g. "b3", "#11", "13". */
juce::String degreeName (int interval, int quality, IntervalSet intervals, const SpellingMap* overrides = nullptr);

/** Texts a user may choose for an interval of a quality, the default first; empty when the
    interval has no choice. */
juce::StringArray degreeSpellingChoices (int interval, int quality);

/** Root name + suffix, plus "/" and the bass name when bassPitchClass is >= 0 and differs from
    the root ("?" for a bass above 11). Names are spelled in the key with the naming scheme. */
juce::String composeChordName (int rootPitchClass, const juce::String& suffix, int bassPitchClass,
                               int scheme, int keyIndex);

/** The name to show for a reading in a naming scheme and key; the stored name for scheme 0 in
    C major and for results without a chord. */
juce::String chordDisplayName (const ChordResult& result, int scheme, int keyIndex);
