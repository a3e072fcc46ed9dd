#include "theory/ChordIdentify.h"
#include "theory/ChordToneSpelling.h"
#include "theory/NoteNames.h"
#include "TheoryTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
juce::String spelledNames (const std::vector<int>& notes, int keyIndex)
{
    const auto chord = ChordSpelling::of (identifyChord (notes));
    juce::StringArray names;
    for (int note : notes)
        names.add (pitchClassNameInChord (pitchClassOf (note), chord, 0, keyIndex));
    return names.joinIntoString (" ");
}

struct ChordCase
{
    const char* played; // pitch classes from C4 upward, sharps and flats only as pitch
    int keyIndex;
    const char* expected;
};
} // namespace

TEST (ChordToneSpelling, ChordTonesTakeTheirLetterFromTheRootAndDegree)
{
    const ChordCase cases[] = {
        { "D F# A", 0, "D F# A" },      // not Gb: the third of D is an F
        { "E G# B", 0, "E G# B" },
        { "A C# E G", 0, "A C# E G" },
        { "C E G Bb", 0, "C E G Bb" },
        { "Db F Ab", 0, "Db F Ab" },
        { "F# A C#", 2, "F# A C#" },    // F#m in D major
        { "B D# F# A#", 11, "B D# F# A#" },
        { "Eb G Bb Db", 3, "Eb G Bb Db" },
        { "C Eb Gb A", 0, "C Eb Gb Bbb" }, // dim7: the seventh is a double-flat B
        { "G# B D F", 21, "G# B D F" }, // G#dim7 in A minor: F stays F (bb7 of G#)
        { "C E G# ", 0, "C E G#" },     // augmented fifth is a G, never an Ab
    };
    for (const auto& c : cases)
        EXPECT_EQ (spelledNames (theory_test::notesFromNames (c.played), c.keyIndex), juce::String (c.expected))
            << c.played << " in key " << c.keyIndex;
}

TEST (ChordToneSpelling, RootAndNonChordNotesKeepTheKeySpelling)
{
    // Without a chord the key decides; with one, a pitch outside the chord still follows the key.
    EXPECT_EQ (pitchClassNameInChord (6, {}, 0, 0), "Gb");
    const auto dMajor = ChordSpelling::of (identifyChord ({ 62, 66, 69 }));
    EXPECT_EQ (pitchClassNameInChord (1, dMajor, 0, 0), "Db");
    EXPECT_EQ (pitchClassNameInChord (2, dMajor, 0, 0), "D");
    EXPECT_EQ (pitchClassNameInChord (6, dMajor, 1, 0), "Fa#");
}

TEST (ChordToneSpelling, OctavesFollowTheLetter)
{
    // C#7 in D major (the root is C#, not Db): E# is MIDI 65 in octave 4.
    const auto cSharp7 = ChordSpelling::of (identifyChord ({ 61, 65, 68, 71 }));
    const auto eSharp = spellNoteInChord (65, cSharp7, keyAt (2));
    EXPECT_EQ (eSharp.letter, 2);
    EXPECT_EQ (eSharp.accidental, 1);
    EXPECT_EQ (eSharp.octave, 4);
    EXPECT_EQ (noteNameInChord (65, 4, cSharp7, 0, 2), "E#4");
    // In C major the same notes read Db7: Db F Ab Cb, and Cb belongs to the octave above B.
    EXPECT_EQ (noteNameInChord (71, 4, cSharp7, 0, 0), "Cb5");

    // G#7 in A major: its third B# is MIDI 60, in the octave below middle C.
    const auto gSharp7 = ChordSpelling::of (identifyChord ({ 56, 60, 63, 66 }));
    const auto bSharp = spellNoteInChord (60, gSharp7, keyAt (9));
    EXPECT_EQ (bSharp.letter, 6);
    EXPECT_EQ (bSharp.octave, 3);
    EXPECT_EQ (noteNameInChord (60, 4, gSharp7, 0, 9), "B#3");
}

TEST (ChordToneSpelling, ShownAccidentalFollowsTheSignature)
{
    // D major in G major: F# is in the signature, so nothing is drawn for it.
    const auto dMajor = ChordSpelling::of (identifyChord ({ 62, 66, 69 }));
    EXPECT_EQ (spellNoteInChord (66, dMajor, keyAt (7)).shownAccidental, -2);
    EXPECT_EQ (spellNoteInChord (66, dMajor, keyAt (0)).shownAccidental, 1);

    const auto cDim7 = ChordSpelling::of (identifyChord ({ 60, 63, 66, 69 }));
    const auto bbb = spellNoteInChord (69, cDim7, keyAt (0));
    EXPECT_EQ (bbb.letter, 6);
    EXPECT_EQ (bbb.accidental, -2);
    EXPECT_EQ (bbb.shownAccidental, shownDoubleFlat);
}

TEST (ChordToneSpelling, DegreeLetterOffsets)
{
    const std::pair<const char*, int> cases[] = { { "1", 0 }, { "b3", 2 }, { "3", 2 }, { "#5", 4 }, { "bb7", 6 },
                                                  { "b9", 1 }, { "#11", 3 }, { "b13", 5 }, { "6", 5 },
                                                  { "4", 3 }, { "", -1 }, { "x", -1 } };
    for (const auto& [text, offset] : cases)
        EXPECT_EQ (degreeLetterOffset (text), offset) << text;
}
