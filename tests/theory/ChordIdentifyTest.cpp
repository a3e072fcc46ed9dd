#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"

#include "TheoryTestHelpers.h"

#include <set>

using namespace theory_test;
using Q = ChordQuality;

namespace
{
struct WorkedExample
{
    const char* notes;
    const char* name;
    int root;
    int quality;
    const char* intervals;  // empty: not stated
    std::vector<std::string> alternatives;
};

const WorkedExample workedExamples[] = {
    { "C E G Bb", "C7", 0, Q::dom7, "0 4 7 10", { "C7", "Gb7(b9,#11)/C" } },
    { "C Eb G", "Cm", 0, Q::min, "0 3 7", { "Cm", "Eb6/C" } },
    { "E G C", "C/E", 0, Q::maj, "0 4 7", { "C/E" } },
    { "C E G D", "C(add9)", 0, Q::maj, "0 2 4 7", { "C(add9)", "D9sus4/C" } },
    { "D C E G", "C/D", 0, Q::maj, "0 4 7", { "C/D", "C(add9)/D", "D9sus4" } },
    { "F C E G", "Fmaj9(omit 3)", 5, Q::maj7, "0 2 7 11", { "Fmaj9(omit 3)", "G13sus4/F" } },
    { "D F A C", "Dm7", 2, Q::min7, "", { "Dm7", "F6/D" } },
    { "B D F A", "Bm7b5", 11, Q::halfDim7, "", { "Bm7b5", "Dm6/B" } },
    { "B D F Ab", "Bdim7", 11, Q::dim7, "", { "Bdim7", "Ddim7/B", "Fdim7/B" } },
    { "C E G#", "Caug", 0, Q::aug, "", { "Caug", "Eaug/C", "Abaug/C" } },
    { "C E G A", "C6", 0, Q::maj, "0 4 7 9", { "C6", "Am7/C" } },
    { "C E G A D", "C6/9", 0, Q::maj, "0 2 4 7 9", { "C6/9", "D9sus4/C", "Am7(11)/C" } },
    { "C E G Bb D F", "C9(11)", 0, Q::dom7, "0 2 4 5 7 10", { "C9(11)", "Gm13/C", "Fmaj13sus4/C" } },
    { "C Eb G Bb D F", "Cm11", 0, Q::min7, "0 2 3 5 7 10", { "Cm11", "Ebmaj13/C", "F13sus4/C" } },
    { "C E G Bb Db", "C7(b9)", 0, Q::dom7, "0 1 4 7 10", { "C7(b9)", "Gb7(b9,#11)/C", "Bbdim7/C" } },
    { "C E G Bb D#", "C7(#9)", 0, Q::dom7, "0 3 4 7 10", { "C7(#9)", "Gb13(b9,#11)/C" } },
    { "C Eb G B", "Cm(maj7)", 0, Q::minMaj7, "", { "Cm(maj7)", "Ebaug6/C" } },
    { "C D G", "Csus2", 0, Q::sus2, "", { "Csus2", "Gsus4/C", "D7sus4/C" } },
    { "C F G", "Csus4", 0, Q::sus4, "", { "Csus4", "Fsus2/C", "G7sus4/C" } },
    { "C G", "C5", 0, Q::power, "", { "C5", "Gsus4/C" } },
    { "C E", "C", 0, Q::maj, "0 4", { "C" } },
    { "C A", "Am/C", 9, Q::min, "0 3", { "Am/C" } },
    { "E Bb", "C7/E", 0, Q::dom7, "0 4 10", { "C7/E", "Gb7/E" } },
    { "C F#", "Ab7/C", 8, Q::dom7, "0 4 10", { "Ab7/C", "D7/C" } },
    { "C B", "Cmaj7(omit 3)", 0, Q::maj7, "0 11", { "Cmaj7(omit 3)" } },
    { "F# A C#", "Gbm", 6, Q::min, "", { "Gbm", "A6/Gb" } },
};

std::vector<std::string> namesOf (const std::vector<ChordResult>& list)
{
    std::vector<std::string> names;
    for (const auto& r : list)
        names.push_back (str (r.name));
    return names;
}
} // namespace

TEST (ChordIdentify, WorkedExamplesAndTheirAlternatives)
{
    for (const auto& ex : workedExamples)
    {
        SCOPED_TRACE (ex.notes);
        const auto notes = notesFromNames (ex.notes);
        const auto r = identifyChord (notes);

        EXPECT_EQ (str (r.name), ex.name);
        EXPECT_EQ (r.root, ex.root);
        EXPECT_EQ (r.quality, ex.quality);
        EXPECT_EQ (r.bass, notes.front());
        if (*ex.intervals != 0)
        {
            EXPECT_EQ (str (r.intervals.toString (" ")), ex.intervals);
        }
        EXPECT_TRUE (r.spelling.empty());
        EXPECT_EQ (namesOf (chordAlternatives (notes)), ex.alternatives);
    }
}

TEST (ChordIdentify, NoChordForFewerThanTwoPitchClasses)
{
    const std::vector<std::vector<int>> cases = { {}, { 60 }, { 48, 60, 72, 36 }, { -12, 0 } };
    for (const auto& notes : cases)
    {
        const auto r = identifyChord (notes);
        EXPECT_EQ (r.root, -1);
        EXPECT_EQ (r.quality, Q::none);
        EXPECT_EQ (r.bass, -1);
        EXPECT_TRUE (r.intervals.isEmpty());
        EXPECT_TRUE (r.name.isEmpty());
        EXPECT_TRUE (r.suffix.isEmpty());
        EXPECT_FALSE (r.hasChord());
        EXPECT_TRUE (chordAlternatives (notes).empty());
    }
}

TEST (ChordIdentify, OrderDuplicatesAndNegativeNotesDoNotMatter)
{
    const auto a = identifyChord ({ 60, 64, 67, 70 });
    const auto b = identifyChord ({ 70, 67, 64, 60, 64, 60, 70 });
    EXPECT_EQ (str (a.name), "C7");
    EXPECT_EQ (str (b.name), "C7");
    EXPECT_EQ (b.bass, 60);

    // Negative numbers fold to pitch classes; the bass stays the lowest number given.
    const auto negative = identifyChord ({ -8, -12, -5 });  // E, C, G below MIDI 0
    EXPECT_EQ (str (negative.name), "C");
    EXPECT_EQ (negative.bass, -12);

    // Notes above 127 are just numbers too.
    const auto high = identifyChord ({ 1015, 1008, 1012 });  // G, C, E (1008 = 84 octaves of C)
    EXPECT_EQ (high.root, 0);
    EXPECT_EQ (high.bass, 1008);
    EXPECT_EQ (str (high.name), "C");
}

TEST (ChordIdentify, TheBassIsTheLowestNoteNotTheLowestPitchClass)
{
    EXPECT_EQ (str (identifyChord ({ 55, 60, 64 }).name), "C/G");  // G3 C4 E4
    EXPECT_EQ (str (identifyChord ({ 60, 64, 67 }).name), "C");
}

TEST (ChordIdentify, TwoNoteReadings)
{
    const struct { const char* notes; const char* name; } cases[] = {
        { "C Eb", "Cm" }, { "C G", "C5" }, { "C F", "Csus4" }, { "C D", "Csus2" }, { "C A", "Am/C" },
        { "C C#", "C(b9)(omit 3)" },  // nothing plausible: the bass reading stands
        { "E Bb", "C7/E" },           // a tritone is a dominant seventh with its third in the bass
        { "Bb E", "Gb7/Bb" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (str (identifyChord (notesFromNames (c.notes)).name), c.name) << c.notes;
}

TEST (ChordIdentify, SlashTriadOnlyWhenTheUpperNotesAreExactlyATriad)
{
    auto r = identifyChord (notesFromNames ("D C E G"));
    EXPECT_EQ (str (r.name), "C/D");
    EXPECT_FALSE (r.intervals.contains (2));  // the foreign bass is not listed

    // F has its own fifth among the upper notes, so the bass reading wins.
    EXPECT_EQ (str (identifyChord (notesFromNames ("F C E G")).name), "Fmaj9(omit 3)");

    // A minor triad over a foreign bass.
    EXPECT_EQ (str (identifyChord (notesFromNames ("D C Eb G")).name), "Cm/D");

    // Not taken when the bass reading is implausible but the triad's root reads well with the
    // bass added: D under A C E reads as Am(add11)/D.
    EXPECT_EQ (str (identifyChord (notesFromNames ("D A C E")).name), "Am(add11)/D");
}

TEST (ChordIdentify, QualityTable)
{
    const struct { int q; const char* key; const char* tones; int seventh; int altered; } table[] = {
        { Q::maj, "maj", "0 4 7", -1, -1 },          { Q::min, "min", "0 3 7", -1, -1 },
        { Q::dim, "dim", "0 3 6", -1, 6 },           { Q::aug, "aug", "0 4 8", -1, 8 },
        { Q::dom7, "dom7", "0 4 7 10", 10, -1 },     { Q::maj7, "maj7", "0 4 7 11", 11, -1 },
        { Q::min7, "min7", "0 3 7 10", 10, -1 },     { Q::minMaj7, "minmaj7", "0 3 7 11", 11, -1 },
        { Q::dim7, "dim7", "0 3 6 9", 9, 6 },        { Q::halfDim7, "halfdim7", "0 3 6 10", 10, 6 },
        { Q::sus2, "sus2", "0 2 7", -1, -1 },        { Q::sus4, "sus4", "0 5 7", -1, -1 },
        { Q::dom7Sus4, "dom7sus4", "0 5 7 10", 10, -1 }, { Q::maj7Sus4, "maj7sus4", "0 5 7 11", 11, -1 },
        { Q::power, "power", "0 7", -1, -1 },        { Q::none, "", "0 4 7", -1, -1 },
        { 99, "", "0 4 7", -1, -1 },                 { -5, "", "0 4 7", -1, -1 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.q);
        EXPECT_EQ (str (ChordQuality::key (row.q)), row.key);
        EXPECT_EQ (qualityIntervalSet (row.q), setOf (row.tones));
        EXPECT_EQ (qualityIntervals (row.q), setOf (row.tones).toVector());
        EXPECT_EQ (qualitySeventh (row.q), row.seventh);
        EXPECT_EQ (qualityAlteredFifth (row.q), row.altered);
        if (*row.key != 0)
        {
            EXPECT_EQ (ChordQuality::fromKey (row.key), row.q);
        }
    }
    EXPECT_EQ (ChordQuality::fromKey ("minor"), Q::maj);
    EXPECT_EQ (ChordQuality::fromKey (""), Q::maj);
}

TEST (ChordIdentify, ClassifyQualityDecisionList)
{
    const struct { const char* s; int q; } cases[] = {
        { "0 4 7 10", Q::dom7 },   { "0 4 7 11", Q::maj7 },     { "0 4 8", Q::aug },       { "0 4 7 8", Q::maj },
        { "0 3 7 10", Q::min7 },   { "0 3 7 11", Q::minMaj7 },  { "0 3 6 7", Q::min },     { "0 3 6 10", Q::halfDim7 },
        { "0 3 6 11", Q::minMaj7 }, { "0 3 6 9", Q::dim7 },     { "0 3 6", Q::dim },       { "0 5 7", Q::sus4 },
        { "0 5 7 10", Q::dom7Sus4 }, { "0 5 10 11", Q::maj7Sus4 }, { "0 2 10", Q::dom7 },   { "0 2 11", Q::maj7 },
        { "0 2 7", Q::sus2 },      { "0 2", Q::sus2 },          { "0 2 7 9", Q::maj },     { "0 2 6", Q::maj },
        { "0 10", Q::dom7 },       { "0 11", Q::maj7 },         { "0 7", Q::power },       { "0 7 9", Q::maj },
        { "0 1", Q::maj },         { "", Q::maj },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classifyQuality (setOf (c.s)), c.q) << c.s;
}

TEST (ChordIdentify, PlausibilityRules)
{
    const struct { int q; const char* s; bool ok; } cases[] = {
        { Q::maj, "0 4 7", true },
        { Q::maj, "0 4 6", false },        // 1: flat fifth without seventh or fifth
        { Q::maj, "0 4 7 8", false },      // 2: sharp fifth without seventh
        { Q::aug, "0 4 8", true },
        { Q::maj, "0 1 4 7", false },      // 3: b9 without seventh
        { Q::min7, "0 1 3 7 10", false },  // 4: b9 with minor third only
        { Q::maj7, "0 2 11", false },      // 5: major seventh alone with a ninth
        { Q::sus4, "0 5 6 7", false },     // 6: fourth and flat fifth
        { Q::dom7, "0 7 10", false },      // 7: dominant without third or tritone
        { Q::dom7, "0 6 10", true },
        { Q::maj7, "0 1 4 7 8 11", false }, // 8: two clashes with a major seventh
        { Q::maj, "0 4 5 7", false },      // 9: fourth and third without b7
        { Q::dom7, "0 4 5 7 10", true },
        { Q::maj, "0 3 4 7", false },      // 10: both thirds without b7
        { Q::min, "0 3 7 8", false },      // 11: minor third with a foreign #5 (also rule 2)
        { Q::min7, "0 3 8 10", false },    // 11 with a seventh
        { Q::halfDim7, "0 6 8 10", false }, // 12: flat fifth and #5 without fifth or third
        { Q::min, "0 3 5 7 9", false },    // 13: sixth and fourth with a third, no seventh
        { Q::maj, "0 2 7", true },         // open: {0,2,7}
        { Q::sus4, "0 5 7", true },
        { Q::maj, "0 9", false },          // neither third nor seventh nor an open shape
        { Q::maj, "", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isPlausibleChord (c.q, setOf (c.s)), c.ok) << c.q << " / " << c.s;
}

TEST (ChordIdentify, ReadingPenaltyAndScore)
{
    // maj over 0 4 7 with the root in the bass: 3 (no seventh) + 0 (empty suffix).
    EXPECT_EQ (readingPenalty (Q::maj, setOf ("0 4 7"), 0), 3);
    // Missing fifth (5) + no seventh (3) + suffix length 0.
    EXPECT_EQ (readingPenalty (Q::maj, setOf ("0 4"), 0), 8);
    // Awkward bass a minor second above the root (6), plus the "7" suffix.
    EXPECT_EQ (readingPenalty (Q::dom7, setOf ("0 4 7 10"), 1), 7);
    EXPECT_EQ (readingPenalty (Q::dom7, setOf ("0 4 7 10"), 13), 7);  // folded
    // Bass on the altered fifth of a diminished chord is not awkward.
    EXPECT_EQ (readingPenalty (Q::dim, setOf ("0 3 6"), 6), 3 + 3);
    EXPECT_EQ (readingPenalty (Q::maj, setOf ("0 4 6 7"), 6), 6 + 3 + 5);  // "(#11)"
    // 4, 10 and 5 together cost 10; 7 and 8 together 4.
    EXPECT_EQ (readingPenalty (Q::dom7, setOf ("0 4 5 7 10"), 0), 10 + 5);  // "7(11)"
    EXPECT_EQ (readingPenalty (Q::dom7, setOf ("0 4 7 8 10"), 0), 4 + 5);   // "7(#5)"

    EXPECT_EQ (readingScore (Q::maj, setOf ("0 4 7"), 0, 4), 8 + 12 * 3);
}

TEST (ChordIdentify, IntervalsAboveRotatesPitchClasses)
{
    EXPECT_EQ (intervalsAbove (setOf ("0 4 7"), 4), setOf ("0 3 8"));
    EXPECT_EQ (intervalsAbove (setOf ("0 4 7"), 2), setOf ("10 2 5"));  // no 0: root not present
    EXPECT_EQ (intervalsAbove (setOf ("0 4 7"), -8), setOf ("0 3 8"));
    EXPECT_EQ (intervalsAbove ({}, 5), IntervalSet());
}

TEST (ChordIdentify, SetChordReadingNamesInCMajorWithSlashBass)
{
    ChordResult r;
    r.bass = 64;
    setChordReading (r, 9, setOf ("0 3 7"), Q::min, 0);
    EXPECT_EQ (str (r.name), "Am/C");
    EXPECT_EQ (str (r.suffix), "m");
    EXPECT_EQ (r.bass, 64);  // left to the caller
    setChordReading (r, 1, setOf ("0 4 7 10"), Q::dom7, 1);
    EXPECT_EQ (str (r.name), "Db7");
}

// Every set of pitch classes with every member as the bass.
TEST (ChordIdentify, InvariantsOverEveryPitchClassSet)
{
    for (int mask = 1; mask < 4096; ++mask)
    {
        const auto pcs = IntervalSet::fromBits ((std::uint16_t) mask);
        for (auto bass : pcs)
        {
            std::vector<int> notes { 48 + bass };
            for (auto pc : pcs)
                if (pc != bass)
                    notes.push_back (60 + pc);

            const auto r = identifyChord (notes);
            const auto alternatives = chordAlternatives (notes);
            SCOPED_TRACE ("mask " + std::to_string (mask) + " bass " + std::to_string (bass));

            if (pcs.size() < 2)
            {
                EXPECT_FALSE (r.hasChord());
                EXPECT_TRUE (alternatives.empty());
                continue;
            }

            ASSERT_TRUE (r.hasChord());
            ASSERT_GE (r.root, 0);
            ASSERT_LE (r.root, 11);
            EXPECT_EQ (r.bass, 48 + bass);
            EXPECT_TRUE (r.intervals.contains (0));
            EXPECT_TRUE (r.name.isNotEmpty());

            auto played = intervalsAbove (pcs, r.root);
            auto upper = pcs;
            upper.remove (bass);
            const bool rootlessDominant = pcs.size() == 2 && ! pcs.contains (r.root) && r.quality == Q::dom7;
            const bool slashTriad = intervalsAbove (upper, r.root) == r.intervals && pcs.size() == 4
                                 && (r.intervals == setOf ("0 4 7") || r.intervals == setOf ("0 3 7"));
            if (rootlessDominant)
                played.add (0);
            if (! slashTriad)
            {
                EXPECT_EQ (r.intervals, played) << str (r.name);
            }

            ASSERT_GE (alternatives.size(), 1u);
            ASSERT_LE (alternatives.size(), 3u);
            EXPECT_EQ (alternatives.front().name, r.name);
            std::set<std::string> names;
            for (const auto& alt : alternatives)
            {
                EXPECT_TRUE (alt.hasChord());
                EXPECT_EQ (alt.bass, 48 + bass);
                EXPECT_TRUE (alt.intervals.contains (0));
                names.insert (str (alt.name));
            }
            EXPECT_EQ (names.size(), alternatives.size());
        }
    }
}
