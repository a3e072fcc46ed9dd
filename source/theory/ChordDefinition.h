#pragma once

// A user's own label for a chord shape, and the rules that make, merge and describe labels.

#include "theory/ChordTypes.h"

#include <cstdint>
#include <vector>

/** How the user wants one chord shape named. The shape is the set of played pitch classes
    relative to the lowest note; the root is stored relative to that note too, so one
    definition names the shape in every transposition. */
struct ChordDefinition
{
    juce::String id;                 // dashed UUID; given to new and freshly read definitions
    std::uint16_t mask = 1;          // bit k: the pitch class k semitones above the lowest note sounds
    int root = 0;                    // semitones above the lowest note, 0..11
    int quality = ChordQuality::maj;
    IntervalSet intervals { 0 };     // chord tones above the root
    SpellingMap spelling;            // chosen degree texts by interval
    bool slash = true;               // name the lowest note as "/bass" when it is not the root
    std::vector<int> voicing;        // played notes as semitones above the lowest, ascending
    bool on = true;                  // active
    bool session = false;            // saved for this session only

    /** Canonical form: bit 0 set, root and intervals folded into 0..11 with 0 among the
        intervals, voicing sorted without negatives or repeats, a valid quality, and only
        spelling choices that belong to an interval of the chord. */
    void normalise();
};

/** A new identifier in dashed UUID form. */
juce::String newChordDefinitionId();

/** The pitch classes of the notes relative to the lowest note as bits 0..11; 0 when the notes
    cover fewer than two pitch classes. */
std::uint16_t chordMask (const std::vector<int>& notes);

/** {0} plus (k - rootOffset) mod 12 for every set bit k of 0..11. */
IntervalSet maskToIntervals (std::uint16_t mask, int rootOffset);

/** A normalised definition that keeps the given reading of the played notes. */
ChordDefinition makeChordDefinition (const ChordResult& reading, const std::vector<int>& notes);

/** Saves a definition into the list: it replaces the entry with its id or its exact shape
    (keeping that entry's id), otherwise goes to the front; every other entry with the same
    mask is switched off. */
void upsertChordDefinition (std::vector<ChordDefinition>& list, const ChordDefinition& definition);

/** Switches off every definition with the mask. */
void disableDefinitionsForMask (std::vector<ChordDefinition>& list, std::uint16_t mask);

/** Mask, root, quality, intervals, slash and spelling all equal. */
bool sameChordShape (const ChordDefinition& a, const ChordDefinition& b);

/** The name the definition gives notes whose lowest pitch class is lowestPitchClass. */
juce::String chordDefinitionName (const ChordDefinition& definition, int lowestPitchClass, int scheme, int keyIndex);

/** The suffix, plus "/" and the lowest note's degree for a slash chord not on the lowest note. */
juce::String chordDefinitionFormula (const ChordDefinition& definition);

/** Degree names of the intervals joined by " · ", e.g. "1 · 3 · 5 · b7". */
juce::String chordDefinitionDegrees (const ChordDefinition& definition);

/** The voicing, or the pitch classes of the mask when there is no voicing. */
std::vector<int> definitionNotes (const ChordDefinition& definition);

/** MIDI notes 48 + k for every set bit k of 0..11, ascending; {48} for an empty mask. */
std::vector<int> notesFromMask (std::uint16_t mask);

/** Distances of the notes from the lowest one, ascending, without repeats. */
std::vector<int> voicingFromNotes (const std::vector<int>& notes);
