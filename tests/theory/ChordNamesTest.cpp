/*
 * Checks the text side of chord naming, from single degrees up to whole chord names. A suffix or
 * degree label comes from a quality plus the set of semitone intervals above the root, and a
 * SpellingMap can replace the default label of an interval. composeChordName puts the root name in
 * front of a suffix and adds a slash bass, with the scheme and key index choosing the spelling.
 * chordDisplayName yields the same kind of text for a ChordResult, here mostly one produced by
 * identifyChord. The cases are mostly tables walked by a loop, and they share no state, so their
 * order is free.
 */
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"

#include "TheoryTestHelpers.h"

using namespace theory_test;
using Q = ChordQuality;

TEST (ChordSuffix, EachQualityOverItsOwnChordTones)
{
    // The compact form drops the marks for minor, diminished and augmented but keeps sevenths, sus
    // and power: m7b5 becomes 7, m(maj7) becomes maj7 and aug becomes empty, while sus4 and 5 stay
    // as they are.
    const struct { int q; const char* full; const char* compact; } table[] = {
        { Q::maj, "", "" },           { Q::min, "m", "" },           { Q::dim, "dim", "" },
        { Q::aug, "aug", "" },        { Q::dom7, "7", "7" },         { Q::maj7, "maj7", "maj7" },
        { Q::min7, "m7", "7" },       { Q::minMaj7, "m(maj7)", "maj7" }, { Q::dim7, "dim7", "7" },
        { Q::halfDim7, "m7b5", "7" }, { Q::sus2, "sus2", "sus2" },   { Q::sus4, "sus4", "sus4" },
        { Q::dom7Sus4, "7sus4", "7sus4" }, { Q::maj7Sus4, "maj7sus4", "maj7sus4" }, { Q::power, "5", "5" },
        { Q::none, "?", "?" },
    };
    for (const auto& row : table)
    {
        // An unknown quality still yields the major triad 0 4 7 here, so the "?" expected for
        // Q::none has to come from the quality and not from the tones.
        const auto tones = qualityIntervalSet (row.q);
        EXPECT_EQ (str (chordSuffix (row.q, tones)), row.full) << row.q;
        EXPECT_EQ (str (chordSuffix (row.q, tones, SuffixForm::compact)), row.compact) << row.q;
    }
}

// Over a seventh, natural extensions can merge into the number: dom7 with 2 and 9 reads 13, and
// min7 with 2 and 5 reads m11. With a major third the eleventh stays in brackets, so dom7 with 2
// and 5 reads 9(11). Without a seventh the extra tones are listed as additions, as in (add9,11),
// except that 2 and 9 over a major triad read 6/9.
TEST (ChordSuffix, ExtensionsAlterationsAdditionsAndOverrides)
{
    // An override can change the structure of the suffix as well as a label. Spelling interval 2
    // as "2" stops maj7 from becoming maj9 and gives maj7(add2), and spelling 9 as "6" turns the
    // plain 6 chord into (add6).
    const struct { int q; const char* s; SpellingMap overrides; bool useOverrides; const char* suffix; } cases[] = {
        { Q::dom7, "0 4 7 10", {}, false, "7" },
        { Q::dom7, "0 2 4 7 10", {}, false, "9" },
        { Q::dom7, "0 2 4 5 7 10", {}, false, "9(11)" },
        { Q::dom7, "0 2 4 7 9 10", {}, false, "13" },
        { Q::dom7, "0 1 3 4 7 10", {}, false, "7(b9,#9)" },
        { Q::dom7, "0 4 6 7 8 10", {}, false, "7(#5,#11)" },
        { Q::min7, "0 2 3 7 10", {}, false, "m9" },
        { Q::min7, "0 2 3 5 7 10", {}, false, "m11" },
        { Q::minMaj7, "0 2 3 7 11", {}, false, "m(maj9)" },
        { Q::maj7, "0 4 6 7 11", {}, false, "maj7(#11)" },
        { Q::halfDim7, "0 3 6 10", {}, false, "m7b5" },
        { Q::dim7, "0 3 6 9", {}, false, "dim7" },
        { Q::dom7Sus4, "0 2 5 7 10", {}, false, "9sus4" },
        { Q::maj7Sus4, "0 5 7 11", {}, false, "maj7sus4" },
        { Q::maj, "0 2 4 5 7", {}, false, "(add9,11)" },
        { Q::min, "0 3 5 7", {}, false, "m(add11)" },
        { Q::maj, "0 2 4 7 9", {}, false, "6/9" },
        { Q::sus4, "0 5 7 9", {}, false, "sus4(add13)" },
        { Q::maj, "0 7", {}, false, "(omit 3)" },
        { Q::aug, "0 4 8", {}, false, "aug" },
        { Q::maj7, "0 2 4 7 11", { { 2, "2" } }, true, "maj7(add2)" },
        { Q::dom7, "0 1 3 4 7 10", { { 3, "b3" } }, true, "7(b9,b3)" },
        { Q::halfDim7, "0 3 6 10", { { 6, "#11" } }, true, "m7#11" },
        { Q::maj, "0 4 7 9", { { 9, "6" } }, true, "(add6)" },
        { Q::dom7, "0 4 7 8 10", { { 8, "b13" } }, true, "7(b13)" },
        // Edge cases.
        { Q::none, "0 1 2 3", {}, false, "?" },
        { 42, "0 4 7", {}, false, "?" },
        { Q::dom7, "0 10", {}, false, "7" },          // a dominant without third is not "omit 3"
        { Q::power, "0 7", {}, false, "5" },
        { Q::sus2, "0 2 7", {}, false, "sus2" },
        { Q::maj, "0 4 7 9", {}, false, "6" },
        { Q::dim7, "0 2 3 5 6 9", {}, false, "dim7(11)" },  // ninth hidden, eleventh altered
        { Q::maj7, "0 4 6 7 8 11", { { 8, "b13" }, { 6, "b5" } }, true, "maj7(b5,b13)" },
        { Q::min, "0 3 5 7", { { 5, "4" } }, true, "m(add4)" },
        { Q::maj, "0 2 4 7", { { 2, "2" } }, true, "(add2)" },
        { Q::dom7, "0 4 7 9 10", { { 9, "6" } }, true, "7(add6)" },
        { Q::sus4, "0 5 7 9", { { 9, "13" } }, true, "sus4(add13)" },
    };
    // useOverrides decides whether the map or a null pointer is passed, so rows marked false take
    // the path without overrides instead of passing an empty map.
    for (const auto& c : cases)
        EXPECT_EQ (str (chordSuffix (c.q, setOf (c.s), SuffixForm::full, c.useOverrides ? &c.overrides : nullptr)),
                   c.suffix)
            << c.q << " / " << c.s;

    EXPECT_EQ (str (chordSuffix (Q::halfDim7, setOf ("0 3 6 10"), SuffixForm::compact)), "7");
    EXPECT_EQ (str (chordSuffix (Q::aug, setOf ("0 4 8"), SuffixForm::compact)), "");
}

// The penalty of a reading counts the characters of its suffix, for example 10 + 5 for "7(11)" in
// the identification tests, so a length that drifted from the text would change which reading
// wins.
TEST (ChordSuffix, LengthMatchesTheText)
{
    // Steps of 7 run from the empty set to 4095, the full set, giving 586 samples per quality. Odd
    // values contain interval 0 and even ones do not, so sets without a root are covered too.
    for (int q = 0; q <= 16; ++q)
        for (int bits = 0; bits < 4096; bits += 7)
        {
            const auto s = IntervalSet::fromBits ((std::uint16_t) bits);
            ASSERT_EQ (chordSuffixLength (q, s), chordSuffix (q, s).length()) << q << " / " << bits;
        }
}

TEST (ChordDegree, DegreeNamesFollowTheChord)
{
    // One map serves several rows. A row looks up its own interval, so the entries for the other
    // intervals have no effect on it.
    const SpellingMap overrides { { 1, "b2" }, { 6, "b5" }, { 9, "6" } };
    // The same interval changes its name with the chord around it: 9 is bb7 in dim7, 13 beside a
    // seventh and 6 in a plain major chord, while 3 is b3 as the chord's third but #9 when a major
    // third is present.
    const struct { int i; int q; const char* s; const SpellingMap* o; const char* text; } cases[] = {
        { 0, Q::maj, "0 4 7", nullptr, "1" },
        { 1, Q::dom7, "0 1 4 7 10", nullptr, "b9" },
        { 1, Q::dom7, "0 1 4 7 10", &overrides, "b2" },
        { 2, Q::sus2, "0 2 7", nullptr, "2" },
        { 2, Q::maj, "0 2 4 7", nullptr, "9" },
        { 2, Q::sus4, "0 2 5 7", nullptr, "9" },
        { 3, Q::dom7, "0 3 4 7 10", nullptr, "#9" },
        { 3, Q::min, "0 3 7", nullptr, "b3" },
        { 4, Q::maj, "0 4 7", nullptr, "3" },
        { 5, Q::maj, "0 4 5 7", nullptr, "11" },
        { 5, Q::sus4, "0 5 7", nullptr, "4" },
        { 6, Q::dim, "0 3 6", nullptr, "b5" },
        { 6, Q::maj7, "0 4 6 7 11", nullptr, "#11" },
        { 6, Q::maj7, "0 4 6 7 11", &overrides, "b5" },
        { 7, Q::maj, "0 4 7", nullptr, "5" },
        { 8, Q::aug, "0 4 8", nullptr, "#5" },
        { 9, Q::dim7, "0 3 6 9", nullptr, "bb7" },
        { 9, Q::dom7, "0 4 7 9 10", nullptr, "13" },
        { 9, Q::maj, "0 4 7 9", nullptr, "6" },
        { 9, Q::dom7, "0 4 7 9 10", &overrides, "6" },
        { 10, Q::dom7, "0 4 7 10", nullptr, "b7" },
        { 11, Q::maj7, "0 4 7 11", nullptr, "7" },
        { -3, Q::maj, "0 4 7 9", nullptr, "6" },  // folded to 9
        { 16, Q::maj, "0 4 7", nullptr, "3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (str (degreeName (c.i, c.q, setOf (c.s), c.o)), c.text) << c.i << " in " << c.q;
}

TEST (ChordDegree, SpellingChoicesPutTheDefaultFirst)
{
    // Joining the choices with commas makes the comparison cover their order as well as their
    // content.
    auto choices = [] (int i, int q) { return str (degreeSpellingChoices (i, q).joinIntoString (",")); };

    EXPECT_EQ (choices (1, Q::dom7), "b9,b2");
    EXPECT_EQ (choices (2, Q::maj), "9,2");
    EXPECT_EQ (choices (2, Q::sus2), "2,9");
    EXPECT_EQ (choices (2, Q::power), "2,9");
    EXPECT_EQ (choices (3, Q::min), "b3,#9");
    for (int q : { (int) Q::maj, (int) Q::aug, (int) Q::dom7, (int) Q::maj7, (int) Q::none })
        EXPECT_EQ (choices (3, q), "#9,b3") << q;
    EXPECT_EQ (choices (5, Q::maj), "11,4");
    for (int q : { (int) Q::sus2, (int) Q::sus4, (int) Q::dom7Sus4, (int) Q::maj7Sus4, (int) Q::power })
        EXPECT_EQ (choices (5, q), "4,11") << q;
    EXPECT_EQ (choices (6, Q::maj7), "#11,b5");
    for (int q : { (int) Q::dim, (int) Q::dim7, (int) Q::halfDim7 })
        EXPECT_EQ (choices (6, q), "b5,#11") << q;
    EXPECT_EQ (choices (8, Q::aug), "#5,b13");
    EXPECT_EQ (choices (9, Q::dim7), "bb7,13,6");
    EXPECT_EQ (choices (9, Q::dom7), "13,6");
    EXPECT_EQ (choices (9, Q::maj), "6,13");
    EXPECT_EQ (choices (-3, Q::maj), "6,13");
    // The root, major third, fifth and both sevenths have a single spelling, so the list is empty
    // instead of holding one entry.
    for (int i : { 0, 4, 7, 10, 11 })
        EXPECT_TRUE (degreeSpellingChoices (i, Q::dom7).isEmpty()) << i;
}

TEST (ChordNames, ComposeChordName)
{
    // The arguments are root, suffix, bass, scheme and key index. A bass of -1 means no slash, but
    // 12 is not folded to C: it counts as unknown and prints "?".
    EXPECT_EQ (str (composeChordName (9, "m", 0, 0, 0)), "Am/C");
    EXPECT_EQ (str (composeChordName (0, "7", 0, 0, 0)), "C7");   // bass equal to root: no slash
    EXPECT_EQ (str (composeChordName (0, "7", -1, 0, 0)), "C7");
    EXPECT_EQ (str (composeChordName (0, "", 12, 0, 0)), "C/?");
    EXPECT_EQ (str (composeChordName (-1, "", -1, 0, 0)), "?");

    // Black keys in C major with English names are flats.
    const char* expected[] = { "Db", "Eb", "Gb", "Ab", "Bb" };
    const int blacks[] = { 1, 3, 6, 8, 10 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (str (composeChordName (blacks[i], "", -1, 0, 0)), expected[i]);

    // Spelled in the key and scheme: F# major (index 6), French solfège.
    EXPECT_EQ (composeChordName (6, "m7", 1, 1, 6), juce::String (juce::CharPointer_UTF8 ("Fa#m7/Do#")));
    // The literal is split because a hex escape takes in every hex digit that follows it; joined
    // up, the flat sign "b" would become part of \xa9.
    EXPECT_EQ (composeChordName (1, "", 3, 1, 0), juce::String (juce::CharPointer_UTF8 ("R\xc3\xa9" "b/Mib")));
    EXPECT_EQ (str (composeChordName (11, "7", -1, 2, 0)), "Ti7");

    // Key indexes outside 0..23 are clamped (99 is B minor, two sharps); unknown schemes name
    // like the nearest one.
    EXPECT_EQ (str (composeChordName (6, "", 1, 0, 99)), "F#/C#");
    // Index -5 clamps to 0, C major, hence flats, whereas 99 above clamps to 23 and gives sharps
    // for the same pitches.
    EXPECT_EQ (str (composeChordName (6, "", 1, 0, -5)), "Gb/Db");
    EXPECT_EQ (str (composeChordName (11, "", -1, 9, 0)), "Ti");
    EXPECT_EQ (str (composeChordName (11, "", -1, -9, 0)), "B");
}

TEST (ChordNames, DisplayNameReRendersOnlyOutsideEnglishCMajor)
{
    auto r = identifyChord ({ 64, 67, 72 });  // C/E
    EXPECT_EQ (str (chordDisplayName (r, 0, 0)), "C/E");
    EXPECT_EQ (str (chordDisplayName (r, 1, 0)), "Do/Mi");
    EXPECT_EQ (str (chordDisplayName (r, 0, 2)), "C/E");

    // The key decides the spelling of black keys: Gb in C major, F# in D major.
    auto gb = identifyChord ({ 66, 69, 73 });
    EXPECT_EQ (str (chordDisplayName (gb, 0, 0)), "Gbm");
    EXPECT_EQ (str (chordDisplayName (gb, 0, 2)), "F#m");

    // A user reading without a slash bass keeps no slash.
    r.bass = -1;
    // The stored name is still "C/E", so a result without a slash shows that the text is rebuilt
    // from root, suffix and bass.
    EXPECT_EQ (str (chordDisplayName (r, 2, 0)), "Do");

    // No chord shows the stored (empty) name.
    ChordResult none;
    EXPECT_EQ (str (chordDisplayName (none, 1, 5)), "");
    none.name = "stale";
    none.root = 3;  // root without a quality is still no chord
    // Scheme 1 and key 5 would force a new rendering for a real chord, so getting "stale" back
    // proves that the check for a chord comes first.
    EXPECT_EQ (str (chordDisplayName (none, 1, 5)), "stale");
}
