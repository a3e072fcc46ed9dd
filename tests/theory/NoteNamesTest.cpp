/*
 * Checks the text of note and key names in three naming schemes: 0 uses letters, 1 and 2 use
 * syllables that differ in the second and seventh names. Almost every function takes the scheme as
 * an argument, so those tests do not depend on each other. The exception is the process-wide
 * scheme in the last test, which expects to find 0 and leaves 0 behind. Keys are indexes with the
 * majors at 0 to 11 and the minors at 12 to 23.
 */
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"

#include "TheoryTestHelpers.h"

using namespace theory_test;

namespace
{
juce::String u8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Splits at spaces, so a name's position in the text is its pitch class. The empty last argument
// means that no character acts as a quote.
juce::StringArray row (const char* spaceSeparatedUtf8)
{
    return juce::StringArray::fromTokens (u8 (spaceSeparatedUtf8), " ", "");
}
} // namespace

TEST (ChordNoteNames, NameTablesOfAllThreeSchemes)
{
    // The accented names are split before "b" because b is itself a hex digit and would be read as
    // part of the escape.
    const struct { int scheme; const char* sharps; const char* flats; } tables[] = {
        { 0, "C C# D D# E F F# G G# A A# B", "C Db D Eb E F Gb G Ab A Bb B" },
        { 1, "Do Do# R\xc3\xa9 R\xc3\xa9# Mi Fa Fa# Sol Sol# La La# Si",
             "Do R\xc3\xa9" "b R\xc3\xa9 Mib Mi Fa Solb Sol Lab La Sib Si" },
        { 2, "Do Do# Re Re# Mi Fa Fa# Sol Sol# La La# Ti", "Do Reb Re Mib Mi Fa Solb Sol Lab La Sib Ti" },
    };
    for (const auto& t : tables)
    {
        const auto sharps = row (t.sharps);
        const auto flats = row (t.flats);
        // Fatal, because a short row would yield empty strings from juce::StringArray and hide the
        // real mistake behind many mismatches.
        ASSERT_EQ (sharps.size(), 12);
        ASSERT_EQ (flats.size(), 12);
        for (int pc = 0; pc < 12; ++pc)
        {
            EXPECT_EQ (sharpNoteName (pc, t.scheme), sharps[pc]) << t.scheme << " pc " << pc;
            EXPECT_EQ (flatNoteName (pc, t.scheme), flats[pc]) << t.scheme << " pc " << pc;
        }
    }

    // The accented name really is three characters of UTF-8.
    EXPECT_EQ (flatNoteName (1, 1).length(), 3);
    // The accented letter takes two bytes and the other two characters one each: 1 + 2 + 1 = 4.
    EXPECT_EQ (flatNoteName (1, 1).getNumBytesAsUTF8(), 4u);
}

TEST (ChordNoteNames, OutOfRangePitchClassesAndSchemes)
{
    // Pitch classes are not wrapped: 12 gives "?" and not C, so callers have to reduce a note
    // first.
    for (int pc : { -1, 12, 99 })
    {
        EXPECT_EQ (str (sharpNoteName (pc, 0)), "?");
        EXPECT_EQ (str (flatNoteName (pc, 1)), "?");
        EXPECT_EQ (str (pitchClassNameInKey (pc, 0, 0)), "?");
    }
    // Schemes are clamped instead: 5 acts as 2 and -1 as 0.
    EXPECT_EQ (str (sharpNoteName (11, 5)), "Ti");
    EXPECT_EQ (str (sharpNoteName (11, -1)), "B");
}

TEST (ChordNoteNames, LetterNoteNames)
{
    // Takes a letter from 0 to 6, an accidental and a scheme. The name is the letter's own name
    // plus a sign, so spellings such as B# and Fb work here although the pitch class tables do not
    // contain them.
    EXPECT_EQ (str (letterNoteName (6, 1, 1)), "Si#");
    EXPECT_EQ (str (letterNoteName (0, -1, 2)), "Dob");
    EXPECT_EQ (str (letterNoteName (3, 1, 0)), "F#");
    EXPECT_EQ (str (letterNoteName (7, 0, 0)), "?");
    EXPECT_EQ (str (letterNoteName (-1, 0, 0)), "?");
    // Only single accidentals are supported; a double sharp gives "?" just as a bad letter does.
    EXPECT_EQ (str (letterNoteName (2, 2, 0)), "?");
    EXPECT_EQ (str (letterNoteName (3, -1, 0)), "Fb");
    EXPECT_EQ (str (letterNoteName (2, 1, 2)), "Mi#");
    EXPECT_EQ (str (letterNoteName (6, -1, 0)), "Bb");
    EXPECT_EQ (letterNoteName (1, -1, 1), u8 ("R\xc3\xa9" "b"));
}

TEST (ChordNoteNames, LocalizeNoteName)
{
    EXPECT_EQ (str (localizeNoteName ("Am", 0)), "Am");
    EXPECT_EQ (str (localizeNoteName ("Am", 1)), "Lam");
    EXPECT_EQ (str (localizeNoteName ("F#m", 1)), "Fa#m");
    // The flat belongs to the leading name, so "Bb" becomes "Sib" as a whole and the "m" stays
    // behind it.
    EXPECT_EQ (str (localizeNoteName ("Bbm", 1)), "Sibm");
    EXPECT_EQ (str (localizeNoteName ("Bb7/D", 2)), "Sib7/D");  // only the leading name changes
    EXPECT_EQ (str (localizeNoteName ("B", 2)), "Ti");
    for (int scheme : { 0, 1, 2 })
    {
        // Text that does not start with a note letter passes through unchanged, and so does empty
        // text.
        EXPECT_EQ (str (localizeNoteName ("xyz", scheme)), "xyz");
        EXPECT_EQ (str (localizeNoteName ("", scheme)), "");
    }
}

TEST (ChordNoteNames, KeyNames)
{
    EXPECT_EQ (str (keyName (18, 0)), "F#m");
    EXPECT_EQ (str (keyName (18, 1)), "Fa#m");
    // Indexes are clamped to the table, so anything too high is B minor and anything negative is C
    // major.
    EXPECT_EQ (str (keyName (99, 0)), "Bm");
    EXPECT_EQ (str (keyName (-3, 0)), "C");

    EXPECT_EQ (str (keyDisplayName (21, 0)), "A minor");
    EXPECT_EQ (str (keyDisplayName (6, 1)), "Fa# major");
    EXPECT_EQ (str (keyDisplayName (13, 0)), "C# minor");
    EXPECT_EQ (str (keyDisplayName (22, 0)), "Bb minor");
    EXPECT_EQ (str (keyDisplayName (99, 0)), "B minor");
    EXPECT_EQ (str (keyDisplayName (-3, 0)), "C major");
    EXPECT_EQ (keyDisplayName (14, 1), u8 ("R\xc3\xa9 minor"));
    for (int k = 12; k < 24; ++k)
    {
        const auto name = keyDisplayName (k, 0);
        EXPECT_TRUE (name.endsWith (" minor")) << name;
        // Ties the two functions together: the part before the space, with "m" added, must be the
        // short name for each minor key.
        EXPECT_EQ (name.upToFirstOccurrenceOf (" ", false, false) + "m", keyName (k, 0));
    }
}

TEST (ChordNoteNames, NoteNameInKeyWithOctaves)
{
    const int dMajor = 2;
    // The second argument is the octave number given to note 60, the third the scheme and the
    // fourth the key. The key decides between C# and Db.
    EXPECT_EQ (str (noteNameInKey (61, 4, 0, dMajor)), "C#4");
    EXPECT_EQ (str (noteNameInKey (61, 4, 0, 0)), "Db4");
    EXPECT_EQ (str (noteNameInKey (60, 4, 0, 0)), "C4");
    EXPECT_EQ (str (noteNameInKey (21, 4, 0, 0)), "A0");
    EXPECT_EQ (str (noteNameInKey (108, 4, 0, 0)), "C8");
    EXPECT_EQ (str (noteNameInKey (0, 4, 0, 0)), "C-1");
    EXPECT_EQ (str (noteNameInKey (60, 4, 2, 0)), "Do4");
    // Raising that number shifts every octave: 60 is C4 with 4 and C5 with 5.
    EXPECT_EQ (str (noteNameInKey (60, 5, 0, 0)), "C5");
    // Negative notes give an empty name here, whereas spellNote still spells them.
    EXPECT_EQ (str (noteNameInKey (-1, 4, 0, 0)), "");
    EXPECT_EQ (str (noteNameInKey (65, 4, 0, 6)), "E#4");  // F# major
    // 200 = 16 * 12 + 8, so the pitch class is 8 and the octave is 16 - 1 = 15.
    EXPECT_EQ (str (noteNameInKey (200, 4, 0, 0)), "Ab15");  // above MIDI range: still a name
}

TEST (ChordNoteNames, PitchClassNamesInKeyAndWidest)
{
    EXPECT_EQ (str (pitchClassNameInKey (6, 0, 0)), "Gb");
    EXPECT_EQ (str (pitchClassNameInKey (6, 0, 7)), "F#");   // G major
    EXPECT_EQ (str (pitchClassNameInKey (5, 0, 6)), "E#");   // F# major
    EXPECT_EQ (str (pitchClassNameInKey (8, 0, 21)), "G#");  // A minor leading tone
    EXPECT_EQ (str (pitchClassNameInKey (6, 1, 6)), "Fa#");

    EXPECT_EQ (str (widestPitchClassName (0, 0)), "Bb");   // later of the equally long names
    // Width is the number of characters. Only the flat on pitch class 6 reaches four here, so no
    // tie has to be broken as in the line above.
    EXPECT_EQ (str (widestPitchClassName (1, 0)), "Solb");
    EXPECT_EQ (str (widestPitchClassName (2, 2)), "Sol#");  // D major: C# F# G# ... the last 4-letter one
}

TEST (ChordNoteNames, ProcessWideSchemeIsClamped)
{
    // Holds only while no earlier test in the process leaves another scheme set.
    EXPECT_EQ (noteNamingScheme(), 0);
    setNoteNamingScheme (1);
    EXPECT_EQ (noteNamingScheme(), 1);
    setNoteNamingScheme (7);
    EXPECT_EQ (noteNamingScheme(), 2);
    setNoteNamingScheme (-4);
    EXPECT_EQ (noteNamingScheme(), 0);
    // Puts the starting value back explicitly, so the tests that follow do not depend on the
    // clamping above.
    setNoteNamingScheme (0);
}
