#pragma once

#include "widgets/music/AlternatesPopover.h"

#include "theory/ChordTypes.h"

#include <vector>

/** The rows of the alternate readings popover for the notes that sound. */
struct ChordReadingList
{
    std::vector<AlternatesPopover::Reading> readings;
    bool hasDefinition = false; // an enabled user definition matches the played shape
    bool chordValid = false;    // a chord sounds (at least two notes)
};

/** The user's definitions for the played shape first (enabled or not, table order, tagged
    "YOURS" or "OFF", choosing one stores it), then the identifier's readings whose names are not
    listed yet (the first tagged "DETECTED": choosing it switches the user's labels for the shape
    off; the others store themselves as a label). `shownName` marks the current row. */
ChordReadingList buildChordReadings (const ChordResult& chord, const std::vector<int>& notes,
                                     const juce::String& shownName, int scheme, int keyIndex);

/** Colour of the "YOURS" tag. */
constexpr juce::uint32 yoursTagColour = 0xFF3DDC8A;
