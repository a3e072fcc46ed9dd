/*
 * Pins down the spelling rules with tables of expected values: which letter, accidental and octave
 * a MIDI note gets in a key, and how chords and their tones are labelled as degrees. Keys are
 * passed as an index into keyTable, or as a hand-made KeyInfo where the table has no suitable
 * signature. The chord label cases turn note names into MIDI notes, identify the chord and then
 * ask for its label over a tonic, so a change in identifyChord can fail them too. Expected labels
 * with signs outside ASCII go through u8 before comparison.
 */
#include "theory/ChordIdentify.h"
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"

#include "TheoryTestHelpers.h"

using namespace theory_test;
using Q = ChordQuality;

namespace
{
// The plain const char* constructor of juce::String is meant for ASCII, so text with multi-byte
// characters has to be marked as UTF-8. Without this the two bytes of one sign would not compare
// equal to the single character in the label.
juce::String u8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Only the signature matters to the callers; the name, tonic and mode are fillers. It reaches
// signatures the key table lacks, since the table runs from -5 to 6.
KeyInfo keyWithSignature (int signature)
{
    return { "X", 0, 0, signature };
}
} // namespace

TEST (ChordKeySpelling, KeyTable)
{
    // The row number is the key index used throughout these tests: tonic + 12 * minor, so A minor
    // is 9 + 12 = 21. Signatures count sharps as positive and flats as negative. A minor key
    // shares the signature of the major key three semitones up, as Cm and Eb do with -3.
    const struct { const char* name; int tonic, minor, signature; } expected[numKeys] = {
        { "C", 0, 0, 0 },   { "Db", 1, 0, -5 }, { "D", 2, 0, 2 },    { "Eb", 3, 0, -3 },  { "E", 4, 0, 4 },
        { "F", 5, 0, -1 },  { "F#", 6, 0, 6 },  { "G", 7, 0, 1 },    { "Ab", 8, 0, -4 },  { "A", 9, 0, 3 },
        { "Bb", 10, 0, -2 }, { "B", 11, 0, 5 }, { "Cm", 0, 1, -3 },  { "C#m", 1, 1, 4 },  { "Dm", 2, 1, -1 },
        { "D#m", 3, 1, 6 }, { "Em", 4, 1, 1 },  { "Fm", 5, 1, -4 },  { "F#m", 6, 1, 3 },  { "Gm", 7, 1, -2 },
        { "G#m", 8, 1, 5 }, { "Am", 9, 1, 0 },  { "Bbm", 10, 1, -5 }, { "Bm", 11, 1, 2 },
    };
    const auto& table = keyTable();
    // Fatal on purpose: the loop below indexes the table up to numKeys without another bounds
    // check.
    ASSERT_EQ ((int) table.size(), numKeys);
    for (int i = 0; i < numKeys; ++i)
    {
        EXPECT_EQ (str (table[(size_t) i].name), expected[i].name);
        EXPECT_EQ (table[(size_t) i].tonic, expected[i].tonic);
        EXPECT_EQ (table[(size_t) i].minor, expected[i].minor);
        EXPECT_EQ (table[(size_t) i].signature, expected[i].signature);
    }
    EXPECT_EQ (&keyTable(), &table);  // built once

    // Indexes outside 0 to 23 are clamped, not wrapped: 24 gives the last key, where wrapping
    // would give C again.
    EXPECT_EQ (str (keyAt (-1).name), "C");
    EXPECT_EQ (str (keyAt (24).name), "Bm");
    EXPECT_EQ (str (keyAt (1000000).name), "Bm");
}

TEST (ChordKeySpelling, SpellNoteBySignature)
{
    // Letters count from C = 0 to B = 6, and accidentals are -1, 0 or 1. The shown value is what
    // must be drawn beside the note: -2 for nothing, because the signature already covers it, 0
    // for a natural sign, otherwise the accidental itself. The octave must round down for negative
    // notes: -1 / 12 rounds down to -1, and one less gives -2, where truncation would give -1.
    const struct { int note; int key; int letter, accidental, octave, shown; } cases[] = {
        { 66, 7, 3, 1, 4, -2 },    // G major: F# is in the signature
        { 65, 7, 3, 0, 4, 0 },     // G major: F needs a natural sign
        { 61, 0, 1, -1, 4, -1 },   // C major: black keys are flats
        { 63, 0, 2, -1, 4, -1 },
        { 66, 0, 4, -1, 4, -1 },
        { 68, 0, 5, -1, 4, -1 },
        { 70, 0, 6, -1, 4, -1 },
        { 68, 21, 4, 1, 4, 1 },    // A minor: leading tone G#
        { 70, 21, 6, -1, 4, -1 },  // A minor: Bb
        { 65, 6, 2, 1, 4, -2 },    // F# major: E# in octave 4
        { 61, 14, 0, 1, 4, 1 },    // D minor: C# leading tone
        { 60, 0, 0, 0, 4, -2 },
        { 21, 0, 5, 0, 0, -2 },
        { -1, 0, 6, 0, -2, -2 },   // below MIDI 0: B in octave -2
    };
    for (const auto& c : cases)
    {
        const auto s = spellNote (c.note, keyAt (c.key));
        SCOPED_TRACE ("note " + std::to_string (c.note) + " key " + std::to_string (c.key));
        EXPECT_EQ (s.letter, c.letter);
        EXPECT_EQ (s.accidental, c.accidental);
        EXPECT_EQ (s.octave, c.octave);
        EXPECT_EQ (s.shownAccidental, c.shown);
    }
}

TEST (ChordKeySpelling, CbAndBSharpTakeTheOctaveOfTheirLetter)
{
    // No key of the table spells Cb or B#.
    for (int k = 0; k < numKeys; ++k)
        for (int n = 48; n < 72; ++n)
        {
            // Six sharps reach only as far as E# and five flats as far as Gb, so the table stops
            // one short of B# and Cb. Two octaves cover each pitch class twice.
            const auto s = spellNote (n, keyAt (k));
            EXPECT_FALSE (s.letter == 0 && s.accidental == -1) << k << " " << n;
            EXPECT_FALSE (s.letter == 6 && s.accidental == 1) << k << " " << n;
        }

    // The seventh sharp is B#. Note 60 is C in octave 4, but as B# it belongs to the B below, so
    // the octave drops to 3. Nothing is drawn, as the signature holds the sharp.
    const auto bSharp = spellNote (60, keyWithSignature (7));
    EXPECT_EQ (bSharp.letter, 6);
    EXPECT_EQ (bSharp.accidental, 1);
    EXPECT_EQ (bSharp.octave, 3);
    EXPECT_EQ (bSharp.shownAccidental, -2);

    // The sixth flat is Cb. Note 59 would be B in octave 3, but as Cb it counts with the C above
    // it, in octave 4.
    const auto cFlat = spellNote (59, keyWithSignature (-6));
    EXPECT_EQ (cFlat.letter, 0);
    EXPECT_EQ (cFlat.accidental, -1);
    EXPECT_EQ (cFlat.octave, 4);

    // Signatures beyond seven are treated as seven.
    EXPECT_EQ (spellNote (60, keyWithSignature (40)).letter, 6);
    EXPECT_EQ (spellNote (59, keyWithSignature (-40)).letter, 0);
}

TEST (ChordKeySpelling, RomanNumeralLabelsInCMajor)
{
    // The case of the numeral follows the chord's third, and the part after a slash is the bass as
    // a degree of the key. The literals are split before "7" because a hex escape takes in every
    // hex digit that follows.
    const struct { const char* notes; const char* label; } cases[] = {
        { "G B D F", "V7" },      { "D F A C", "ii7" },   { "B D F A", "vii\xc3\xb8" "7" },
        { "B D F Ab", "vii\xc2\xb0" "7" }, { "C E G#", "I+" }, { "E G C", "I/III" },
        { "C E G B", "Imaj7" },   { "C Eb G B", "imaj7" }, { "Bb D F", "bVII" },
        { "F# A C", "#iv\xc2\xb0" }, { "C F G", "Isus4" }, { "C E G D", "I(add9)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (romanNumeralLabel (identifyChord (notesFromNames (c.notes)), 0), u8 (c.label)) << c.notes;

    EXPECT_EQ (str (romanNumeralLabel (ChordResult(), 0)), "");

    // In A minor (tonic 9) the relative major's tonic is bIII.
    EXPECT_EQ (str (romanNumeralLabel (identifyChord (notesFromNames ("C E G")), 9)), "bIII");
    // The tonic is wrapped into the octave, so -3 acts as 9: C lies (0 - 9) mod 12 = 3 semitones
    // above it.
    EXPECT_EQ (str (romanNumeralLabel (identifyChord (notesFromNames ("C E G")), -3)), "bIII");

    // A bass in another octave of the root adds no slash.
    auto r = identifyChord ({ 48, 64, 67, 72 });
    EXPECT_EQ (str (romanNumeralLabel (r, 0)), "I");

    // The spelling overrides of a user reading reach the compact suffix.
    auto user = identifyChord (notesFromNames ("C E G Bb Ab"));
    EXPECT_EQ (str (romanNumeralLabel (user, 0)), "I7(#5)");
    // The map is keyed by semitones above the chord root: Ab is 8 above C. The entry replaces the
    // default "#5" in the suffix and leaves the numeral alone.
    user.spelling[8] = "b13";
    EXPECT_EQ (str (romanNumeralLabel (user, 0)), "I7(b13)");
}

TEST (ChordKeySpelling, NumeralsAndStyles)
{
    // Indexed by semitones above the tonic. With tonic 2 the loop passes 2 to 13, so the last two
    // values also test wrapping past the octave.
    const char* expected[12] = { "I", "bII", "II", "bIII", "III", "IV", "#IV", "V", "bVI", "VI", "bVII", "VII" };
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (str (degreeNumeral (pc + 2, 2)), expected[pc]) << pc;
    EXPECT_EQ (str (degreeNumeral (-1, 0)), "VII");

    EXPECT_TRUE (qualityNumeralStyle (Q::min7).lowerCase);
    EXPECT_FALSE (qualityNumeralStyle (Q::dom7).lowerCase);
    EXPECT_EQ (str (qualityNumeralStyle (Q::aug).sign), "+");
    EXPECT_EQ (qualityNumeralStyle (Q::dim).sign, u8 ("\xc2\xb0"));
    EXPECT_EQ (qualityNumeralStyle (Q::halfDim7).sign, u8 ("\xc3\xb8"));
    // A suspended chord has no sign of its own, although its full label still carries "sus4" as a
    // suffix.
    EXPECT_TRUE (qualityNumeralStyle (Q::sus4).sign.isEmpty());
}

TEST (ChordKeySpelling, DegreeLabels)
{
    // The interval set holds all semitone distances of the chord from its root. The fifth argument
    // picks the form: 1 gives digits, 0 gives Roman numerals. Only the distance modulo 12 counts,
    // so note 63 over root 0 is 3, the minor third.
    const auto cMinor = qualityIntervalSet (Q::min);
    EXPECT_EQ (str (degreeLabel (63, 0, Q::min, cMinor, 1, nullptr)), "b3");
    EXPECT_EQ (str (degreeLabel (63, 0, Q::min, cMinor, 0, nullptr)), "bIII");
    EXPECT_EQ (str (degreeLabel (60, 0, Q::min, cMinor, 0, nullptr)), "I");

    const auto c7 = setOf ("0 1 4 6 7 10");
    EXPECT_EQ (str (degreeLabel (1, 0, Q::dom7, c7, 0, nullptr)), "bIX");
    EXPECT_EQ (str (degreeLabel (6, 0, Q::dom7, c7, 0, nullptr)), "#XI");
    EXPECT_EQ (str (degreeLabel (70, 0, Q::dom7, c7, 0, nullptr)), "bVII");
    // The same 9 semitones read differently by chord: a doubly flattened seventh in a diminished
    // seventh chord, a thirteenth when the minor seventh is already there.
    EXPECT_EQ (str (degreeLabel (9, 0, Q::dim7, qualityIntervalSet (Q::dim7), 0, nullptr)), "bbVII");
    EXPECT_EQ (str (degreeLabel (9, 0, Q::dom7, setOf ("0 4 7 9 10"), 0, nullptr)), "XIII");

    // A pitch in another key: E over tonic D is the ninth of a D triad.
    EXPECT_EQ (str (degreeLabel (64, 2, Q::maj, setOf ("0 2 4 7"), 0, nullptr)), "IX");

    // Overrides without a known number, or unknown numbers, come back as they are.
    const SpellingMap odd { { 8, "b13x" }, { 1, "flat" } };
    EXPECT_EQ (str (degreeLabel (8, 0, Q::dom7, setOf ("0 4 8 10"), 0, &odd)), "b13x");
    EXPECT_EQ (str (degreeLabel (1, 0, Q::dom7, setOf ("0 1 4 10"), 0, &odd)), "flat");

    // A negative note or root gives an empty label; it is not wrapped, unlike the tonic of
    // romanNumeralLabel.
    EXPECT_EQ (str (degreeLabel (-1, 0, Q::maj, cMinor, 0, nullptr)), "");
    EXPECT_EQ (str (degreeLabel (60, -2, Q::maj, cMinor, 0, nullptr)), "");
}
