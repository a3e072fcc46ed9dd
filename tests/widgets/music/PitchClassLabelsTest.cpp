#include "widgets/music/PitchClassLabels.h"

#include "theory/ChordIdentify.h"
#include "theory/NoteNames.h"

#include <gtest/gtest.h>

namespace
{
PillChord pillChordOf (const std::vector<int>& notes)
{
    const auto chord = identifyChord (notes);
    PillChord p;
    if (chord.hasChord())
    {
        p.root = chord.root;
        p.quality = chord.quality;
        p.intervals = chord.intervals;
        p.spellings = chord.spelling;
    }
    return p;
}

struct PillCase
{
    std::vector<int> notes;
    std::vector<int> pitchClasses;
    int key;
    // Plain texts: parameter tables outlive JUCE's leak checks, which count StringArrays.
    std::vector<const char*> names, roman, numeric;
};

juce::StringArray texts (const std::vector<const char*>& list)
{
    juce::StringArray a;
    for (auto* t : list)
        a.add (juce::String::fromUTF8 (t));
    return a;
}

class NotePillTable : public ::testing::TestWithParam<PillCase> {};

TEST_P (NotePillTable, NamesAndDegrees)
{
    const auto c = GetParam();
    const auto chord = pillChordOf (c.notes);
    EXPECT_EQ (notePillTexts (c.pitchClasses, chord, NotePillLabel::names, 0, c.key), texts (c.names));
    EXPECT_EQ (notePillTexts (c.pitchClasses, chord, NotePillLabel::romanDegrees, 0, c.key), texts (c.roman));
    EXPECT_EQ (notePillTexts (c.pitchClasses, chord, NotePillLabel::numericDegrees, 0, c.key), texts (c.numeric));
}

INSTANTIATE_TEST_SUITE_P (
    Chords, NotePillTable,
    ::testing::Values (
        // C E G with E lowest: degrees over the root C.
        PillCase { { 64, 67, 72 }, { 4, 7, 0 }, 0, { "E", "G", "C" }, { "III", "V", "I" }, { "3", "5", "1" } },
        // One note in F major: the degree is taken from F.
        PillCase { { 69 }, { 9 }, 5, { "A" }, { "III" }, { "3" } },
        // C minor triad: the minor third.
        PillCase { { 60, 63, 67 }, { 0, 3, 7 }, 0, { "C", "Eb", "G" }, { "I", "bIII", "V" }, { "1", "b3", "5" } },
        // Diminished seventh: the sixth reads bb7, and is named as one (a double-flat B).
        PillCase { { 60, 63, 66, 69 }, { 0, 3, 6, 9 }, 0, { "C", "Eb", "Gb", "Bbb" }, { "I", "bIII", "bV", "bbVII" },
                   { "1", "b3", "b5", "bb7" } },
        // Sharps in E major.
        PillCase { { 66, 70, 73 }, { 6, 10, 1 }, 4, { "F#", "A#", "C#" }, { "I", "III", "V" }, { "1", "3", "5" } },
        // Silence: no pills.
        PillCase { {}, {}, 0, {}, {}, {} }));

TEST (NotePillLabels, SizingTextPerMode)
{
    EXPECT_EQ (notePillSizingText (NotePillLabel::romanDegrees, 0, 0), "bXIII");
    EXPECT_EQ (notePillSizingText (NotePillLabel::numericDegrees, 0, 0), "#11");
    EXPECT_EQ (notePillSizingText (NotePillLabel::names, 0, 0), widestPitchClassName (0, 0));
    EXPECT_EQ (notePillSizingText (NotePillLabel::names, 1, 0).length(), 4); // "Solb"/"Réb"...: French names are wider
    EXPECT_EQ (notePillLabelNames(), (juce::StringArray { "Note names", "Degrees (I bIII V)", "Degrees (1 b3 5)" }));
}

struct BadgeCase
{
    int pitchClass, scheme, key;
    const char* text; // UTF-8
};

class KeyBadgeTable : public ::testing::TestWithParam<BadgeCase> {};

TEST_P (KeyBadgeTable, SpelledInTheKey)
{
    const auto c = GetParam();
    EXPECT_EQ (keyBadgeText (c.pitchClass, c.scheme, c.key), juce::String::fromUTF8 (c.text));
}

INSTANTIATE_TEST_SUITE_P (Keys, KeyBadgeTable,
                          ::testing::Values (BadgeCase { -1, 0, 0, "--" },
                                             BadgeCase { 12, 0, 0, "?" },
                                             BadgeCase { 4, 0, 0, "E" },
                                             BadgeCase { 0, 0, 3, "C" },   // C minor root in Eb major
                                             BadgeCase { 1, 0, 8, "Db" },  // Ab major: never C#
                                             BadgeCase { 1, 0, 2, "C#" },  // D major
                                             BadgeCase { 1, 1, 8, "Réb" },
                                             BadgeCase { 11, 2, 0, "Ti" },
                                             BadgeCase { 6, 0, 7, "F#" }));
} // namespace
