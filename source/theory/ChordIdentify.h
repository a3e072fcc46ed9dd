#pragma once

// Reads a set of played MIDI notes as a chord. Every function here is pure and re-entrant.

#include "theory/ChordTypes.h"

#include <vector>

/** One scored reading considered by chordAlternatives (lower score is better). */
struct ReadingCandidate
{
    int score = 0;
    int root = 0;
    IntervalSet intervals;
    int quality = ChordQuality::none;
};

/** Chord tones of a quality (codes outside 0..14 give those of 15: 0 4 7). */
std::vector<int> qualityIntervals (int quality);

/** The same chord tones as a set. */
IntervalSet qualityIntervalSet (int quality) noexcept;

/** The seventh interval of a quality (10, 11 or 9), -1 when it has none. */
int qualitySeventh (int quality) noexcept;

/** The altered fifth of a quality (6 or 8), -1 when it has none. */
int qualityAlteredFifth (int quality) noexcept;

/** {(p - root) mod 12 for p in pitchClasses}; holds 0 only when the root is a member. */
IntervalSet intervalsAbove (IntervalSet pitchClasses, int root) noexcept;

/** The quality an interval set above a root reads as. */
int classifyQuality (IntervalSet intervals) noexcept;

/** False for readings a musician would not write (a sharpened fifth without a seventh, ...). */
bool isPlausibleChord (int quality, IntervalSet intervals) noexcept;

/** Cost of a reading: missing chord tones, an awkward bass, clashes and the length of its
    suffix. bassInterval is the bass pitch class minus the root, mod 12. */
int readingPenalty (int quality, IntervalSet intervals, int bassInterval);

/** Score of a reading on root over bassPitchClass: penalty first, then the root closest above
    the bass. */
int readingScore (int quality, IntervalSet intervals, int root, int bassPitchClass);

/** Sets root, intervals, quality, suffix (full form, no overrides) and the English C-major name
    with a slash bass when bassPitchClass differs from root. Leaves bass to the caller. */
void setChordReading (ChordResult& result, int root, IntervalSet intervals, int quality, int bassPitchClass);

/** The reading of the played notes (any order, duplicates allowed, any int values). */
ChordResult identifyChord (const std::vector<int>& notes);

/** Up to three readings with distinct names, identifyChord's first; empty without a chord. */
std::vector<ChordResult> chordAlternatives (const std::vector<int>& notes);
