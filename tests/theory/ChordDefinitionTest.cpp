/*
 * Tests how a chord definition is built from played notes, normalised, named and kept in a list. A
 * mask holds one bit for each semitone above the lowest note, while `intervals` count from the
 * root, and `root` is the root's distance above the bass; many expectations convert between these
 * views. The list tests rely on that too, since one mask can have several readings but only one of
 * them is switched on by a save.
 */
#include "theory/ChordDefinition.h"
#include "theory/ChordIdentify.h"

#include "TheoryTestHelpers.h"

#include <climits>

using namespace theory_test;
using Q = ChordQuality;

namespace
{
ChordDefinition definitionOf (const char* notes)
{
    const auto played = notesFromNames (notes);
    return makeChordDefinition (identifyChord (played), played);
}

// Leaves slash, on, session and voicing at their defaults and does not normalise, so tests can
// pass raw values such as root 12 or mask 144.
ChordDefinition simple (const char* id, std::uint16_t mask, int root, int quality, const char* intervals)
{
    ChordDefinition d;
    d.id = id;
    d.mask = mask;
    d.root = root;
    d.quality = quality;
    d.intervals = setOf (intervals);
    return d;
}
} // namespace

TEST (ChordDefinition, ChordMask)
{
    EXPECT_EQ (chordMask ({}), 0);
    EXPECT_EQ (chordMask ({ 60 }), 0);
    // Three octaves of one note are a single pitch class, which counts as no chord, hence 0 and
    // not 1.
    EXPECT_EQ (chordMask ({ 48, 60, 72 }), 0);
    // C E G lies 0, 4 and 7 above its lowest note: 1 + 16 + 128 = 145. With E lowest, the same
    // notes lie at 0, 3 and 8: 1 + 8 + 256 = 265.
    EXPECT_EQ (chordMask (notesFromNames ("C E G")), 145);
    EXPECT_EQ (chordMask (notesFromNames ("E G C")), 265);
    EXPECT_EQ (chordMask ({ 67, 60, 64, 76 }), 145);  // order and octave doubling do not matter
    EXPECT_EQ (chordMask ({ -8, -12, -5 }), 145);
    // The distance between these two notes does not fit an int, so the mask has to come from pitch
    // classes and not from a plain subtraction.
    EXPECT_EQ (chordMask ({ INT_MIN, INT_MAX }), chordMask ({ pitchClassOf (INT_MIN), 12 + pitchClassOf (INT_MAX) }));
}

TEST (ChordDefinition, MaskHelpers)
{
    EXPECT_EQ (maskToIntervals (145, 0), setOf ("0 4 7"));
    // Bits 0, 3 and 8 less the root 8 give -8, -5 and 0, which fold to 4, 7 and 0.
    EXPECT_EQ (maskToIntervals (265, 8), setOf ("0 4 7"));  // E G C seen from C
    EXPECT_EQ (maskToIntervals (0, 3), setOf ("0"));
    EXPECT_EQ (maskToIntervals (0xf000, 0), setOf ("0"));    // bits above 11 are not pitch classes

    // The notes are built up from 48, and an empty mask still yields that one bass note.
    EXPECT_EQ (notesFromMask (145), (std::vector<int> { 48, 52, 55 }));
    EXPECT_EQ (notesFromMask (0), (std::vector<int> { 48 }));

    // Sorted and without the second 60, the notes are 60, 64, 67 and 76. The octave is kept, so 76
    // becomes 16 and does not fold to 4 as in the mask.
    EXPECT_EQ (voicingFromNotes ({ 67, 60, 64, 76, 60 }), (std::vector<int> { 0, 4, 7, 16 }));
    EXPECT_TRUE (voicingFromNotes ({}).empty());
    // The true distance is beyond int and is held at INT_MAX.
    EXPECT_EQ (voicingFromNotes ({ INT_MIN, INT_MAX }), (std::vector<int> { 0, INT_MAX }));

    ChordDefinition d;
    d.mask = 145;
    // Without a voicing the notes come from the mask; once there is one, it wins, even though it
    // leaves out the 4.
    EXPECT_EQ (definitionNotes (d), (std::vector<int> { 0, 4, 7 }));
    d.voicing = { 0, 7, 16 };
    EXPECT_EQ (definitionNotes (d), (std::vector<int> { 0, 7, 16 }));
}

TEST (ChordDefinition, MadeFromASlashReading)
{
    const auto d = definitionOf ("E G C");  // read as C/E
    EXPECT_EQ (d.mask, 265);
    // C lies 8 semitones above the bass E.
    EXPECT_EQ (d.root, 8);
    EXPECT_EQ (d.quality, Q::maj);
    EXPECT_EQ (d.intervals, setOf ("0 4 7"));
    EXPECT_TRUE (d.slash);
    EXPECT_EQ (d.voicing, (std::vector<int> { 0, 3, 8 }));
    EXPECT_TRUE (d.on);
    EXPECT_FALSE (d.session);
    EXPECT_TRUE (d.spelling.empty());
    // Parsing the id and printing it again must give the same 36 characters, which checks for the
    // dashed form of a UUID.
    EXPECT_TRUE (juce::Uuid (d.id).toDashedString() == d.id && d.id.length() == 36) << d.id;

    // The bass is 12 - 8 = 4 semitones above the root, the major third.
    EXPECT_EQ (str (chordDefinitionFormula (d)), "/3");
    EXPECT_EQ (str (chordDefinitionName (d, 4, 0, 0)), "C/E");
    // The second argument is the bass pitch class: 9 is A, and 9 + 8 = 17 folds to 5, F. The third
    // argument set to 1 switches to syllable names.
    EXPECT_EQ (str (chordDefinitionName (d, 9, 0, 0)), "F/A");
    EXPECT_EQ (str (chordDefinitionName (d, 9, 1, 0)), "Fa/La");
    // The same notes get a different id, so an id cannot serve to recognise a chord.
    EXPECT_NE (makeChordDefinition (identifyChord ({ 64, 67, 72 }), { 64, 67, 72 }).id, d.id);
}

TEST (ChordDefinition, MadeFromNoChord)
{
    ChordResult none;
    const auto d = makeChordDefinition (none, notesFromNames ("C E G"));
    // With no reading to go by, the lowest note is taken as the root, and the quality follows from
    // the intervals.
    EXPECT_EQ (d.root, 0);
    EXPECT_EQ (d.intervals, setOf ("0 4 7"));
    EXPECT_EQ (d.quality, Q::maj);
    EXPECT_FALSE (d.slash);

    const auto minor = makeChordDefinition (none, notesFromNames ("A C E"));
    EXPECT_EQ (minor.intervals, setOf ("0 3 7"));
    EXPECT_EQ (minor.quality, Q::min);

    const auto empty = makeChordDefinition (none, {});
    EXPECT_EQ (empty.mask, 1);  // normalised
    EXPECT_EQ (empty.intervals, setOf ("0"));
    EXPECT_TRUE (empty.voicing.empty());
}

TEST (ChordDefinition, Normalise)
{
    ChordDefinition d;
    // 144 has only bits 4 and 7. Normalising adds bit 0 for the bass, folds root -4 to 8 and drops
    // the negative voicing note -2.
    d.mask = 144;
    d.root = -4;
    d.quality = Q::none;
    d.intervals = setOf ("4 7");
    d.voicing = { 7, -2, 0, 7, 16 };
    d.normalise();
    EXPECT_EQ (d.mask, 145);
    EXPECT_EQ (d.root, 8);
    EXPECT_EQ (d.quality, Q::maj);
    EXPECT_EQ (d.intervals, setOf ("0 4 7"));
    EXPECT_EQ (d.voicing, (std::vector<int> { 0, 7, 16 }));

    ChordDefinition unknown;
    unknown.quality = 77;
    unknown.normalise();
    EXPECT_EQ (unknown.quality, Q::maj);
}

TEST (ChordDefinition, NormaliseKeepsOnlyChoicesOfTheChord)
{
    auto spelled = [] (int quality, const char* intervals, SpellingMap spelling) {
        ChordDefinition d;
        d.quality = quality;
        d.intervals = setOf (intervals);
        d.spelling = std::move (spelling);
        d.normalise();
        return d.spelling;
    };

    EXPECT_EQ (spelled (Q::dom7, "0 4 7 9 10", { { 9, "13" } }), (SpellingMap { { 9, "13" } }));
    // The name "bb7" for interval 9 is a choice in a diminished seventh but not in a dominant one,
    // so the quality matters as well as the interval.
    EXPECT_EQ (spelled (Q::dom7, "0 4 7 9 10", { { 9, "bb7" } }), SpellingMap());
    EXPECT_EQ (spelled (Q::dim7, "0 3 6 9", { { 9, "bb7" } }), (SpellingMap { { 9, "bb7" } }));
    EXPECT_EQ (spelled (Q::dom7, "0 4 7 10", { { 9, "13" } }), SpellingMap());      // not a tone of the chord
    EXPECT_EQ (spelled (Q::dom7, "0 4 7 10", { { 4, "3" } }), SpellingMap());       // no choice for a third
    // The key -4 folds to 8 before it is checked against the chord.
    EXPECT_EQ (spelled (Q::dom7, "0 4 7 8 10", { { -4, "b13" } }), (SpellingMap { { 8, "b13" } }));
    // Two entries folding onto one interval: the larger stored key wins.
    EXPECT_EQ (spelled (Q::dom7, "0 4 7 8 10", { { -4, "b13" }, { 20, "#5" } }), (SpellingMap { { 8, "#5" } }));
}

TEST (ChordDefinition, UpsertReplacesByIdOrShapeAndSwitchesOthersOff)
{
    std::vector<ChordDefinition> list;
    const auto c = simple ("a", 145, 0, Q::maj, "0 4 7");
    upsertChordDefinition (list, c);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_TRUE (list[0].on);

    // Same id, new content: replaced in place.
    auto edited = c;
    edited.spelling = {};
    edited.slash = false;
    upsertChordDefinition (list, edited);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_FALSE (list[0].slash);
    EXPECT_EQ (str (list[0].id), "a");

    // New id, same shape: replaces it and keeps the old id.
    auto again = edited;
    again.id = "b";
    // The voicing is not part of the shape, so this still matches the stored entry and only brings
    // in new content.
    again.voicing = { 0, 4, 7, 12 };
    upsertChordDefinition (list, again);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (str (list[0].id), "a");
    EXPECT_EQ (list[0].voicing, (std::vector<int> { 0, 4, 7, 12 }));

    // New id, another reading of the same mask: goes first, the old one is switched off.
    auto other = simple ("c", 145, 4, Q::min, "0 3 8");
    // From the root E the notes of C E G are 0, 3 and 8, so mask 145 gets a second reading with
    // root 4.
    upsertChordDefinition (list, other);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (str (list[0].id), "c");
    EXPECT_TRUE (list[0].on);
    EXPECT_FALSE (list[1].on);

    // Another mask is left alone.
    upsertChordDefinition (list, simple ("d", 137, 0, Q::min, "0 3 7"));
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (str (list[0].id), "d");
    EXPECT_TRUE (list[1].on);

    // Re-saving the first reading switches it back on and the other off.
    upsertChordDefinition (list, edited);
    // The order is now d, c, a. A match is updated where it stands, so "a" stays last and only the
    // `on` flags change.
    EXPECT_TRUE (list[2].on);
    EXPECT_FALSE (list[1].on);
    EXPECT_EQ (list.size(), 3u);
}

TEST (ChordDefinition, UpsertSwitchesOffLaterDuplicatesAndNormalises)
{
    // A list read from a file may hold two active copies of one shape.
    std::vector<ChordDefinition> list { simple ("x", 145, 0, Q::maj, "0 4 7"), simple ("y", 145, 0, Q::maj, "0 4 7") };
    // Mask 144 gains bit 0, root 12 folds to 0 and the intervals gain 0. Without normalising
    // before the comparison this would be added as a third entry.
    auto d = simple ("", 144, 12, Q::maj, "4 7");  // normalises to the same shape
    upsertChordDefinition (list, d);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_TRUE (list[0].on);
    EXPECT_EQ (str (list[0].id), "x");
    EXPECT_FALSE (list[1].on);

    // Called directly, this spares no entry with the mask, whereas a save leaves the saved one on.
    disableDefinitionsForMask (list, 145);
    EXPECT_FALSE (list[0].on);
    EXPECT_FALSE (list[1].on);
}

TEST (ChordDefinition, SameChordShapeIgnoresIdVoicingAndFlags)
{
    auto a = simple ("a", 145, 0, Q::maj, "0 4 7");
    auto b = simple ("b", 145, 0, Q::maj, "0 4 7");
    b.voicing = { 0, 4, 7 };
    b.on = false;
    b.session = true;
    EXPECT_TRUE (sameChordShape (a, b));
    b.slash = false;
    EXPECT_FALSE (sameChordShape (a, b));
    b.slash = true;
    // Interval 2 is no tone of this chord and normalising would remove the entry, so the
    // comparison works on the spelling as stored.
    b.spelling[2] = "2";
    EXPECT_FALSE (sameChordShape (a, b));
}

TEST (ChordDefinition, FormulaAndDegreeTexts)
{
    const auto c7 = simple ("", 1169, 0, Q::dom7, "0 4 7 10");
    // CharPointer_UTF8 is needed because the separator is not ASCII, which juce::String does not
    // accept from a plain char pointer. Mask 1169 is 1 + 16 + 128 + 1024, bits 0, 4, 7 and 10.
    EXPECT_EQ (chordDefinitionDegrees (c7), juce::String (juce::CharPointer_UTF8 ("1 \xc2\xb7 3 \xc2\xb7 5 \xc2\xb7 b7")));
    EXPECT_EQ (str (chordDefinitionFormula (c7)), "7");

    // Am/C stored from C: the root is 9 above the bass, which is the minor third of A.
    auto am = simple ("", 0, 9, Q::min, "0 3 7");
    EXPECT_EQ (str (chordDefinitionFormula (am)), "m/b3");
    am.slash = false;
    EXPECT_EQ (str (chordDefinitionFormula (am)), "m");

    // The bass interval is added to the chord for its degree: a sixth under a major triad.
    auto over = simple ("", 0, 3, Q::maj, "0 4 7");
    // The bass is 12 - 3 = 9 semitones above the root. That is no tone of the triad, yet it still
    // gets a degree name.
    EXPECT_EQ (str (chordDefinitionFormula (over)), "/6");

    auto spelled = simple ("", 0, 0, Q::dom7, "0 4 7 8 10");
    spelled.spelling[8] = "b13";
    EXPECT_EQ (str (chordDefinitionFormula (spelled)), "7(b13)");
    // Degrees follow the size of the interval and not the number in their name, so b13 at 8 comes
    // before b7 at 10.
    EXPECT_EQ (chordDefinitionDegrees (spelled),
               juce::String (juce::CharPointer_UTF8 ("1 \xc2\xb7 3 \xc2\xb7 5 \xc2\xb7 b13 \xc2\xb7 b7")));
}
