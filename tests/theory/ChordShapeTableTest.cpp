#include "theory/ChordIdentify.h"
#include "theory/ChordShapeTable.h"

#include "TheoryTestHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace theory_test;
using Q = ChordQuality;

namespace
{
/** Each test starts and ends with an empty table, since the table is process-wide. */
class ChordShapeTable : public ::testing::Test
{
protected:
    void SetUp() override { setChordDefinitions ({}); }
    void TearDown() override { setChordDefinitions ({}); }

    static ChordDefinition labelOf (const char* notes)
    {
        const auto played = notesFromNames (notes);
        return makeChordDefinition (identifyChord (played), played);
    }
};
} // namespace

TEST_F (ChordShapeTable, UserLabelIsTransposedToTheLowestNote)
{
    setChordDefinitions ({ labelOf ("E G C") });  // C/E: mask 265, root 8

    const auto played = notesFromNames ("A C F");
    auto r = identifyChord (played);
    EXPECT_EQ (str (r.name), "F/A");  // the built-in reading agrees here

    ASSERT_TRUE (applyChordDefinition (r, played));
    EXPECT_EQ (r.root, 5);
    EXPECT_EQ (r.quality, Q::maj);
    EXPECT_EQ (r.bass, played.front());
    EXPECT_EQ (r.intervals, setOf ("0 4 7"));
    EXPECT_EQ (str (r.suffix), "");
    EXPECT_EQ (str (r.name), "F/A");
}

TEST_F (ChordShapeTable, UserLabelReplacesTheWholeReading)
{
    // Label C E G A as Am7/C (root 9 above C, min7, no slash, spelled).
    ChordDefinition d;
    d.mask = chordMask (notesFromNames ("C E G A"));
    d.root = 9;
    d.quality = Q::min7;
    d.intervals = setOf ("0 3 7 10");
    d.slash = false;
    setChordDefinitions ({ d });

    const auto played = notesFromNames ("D F# A B");  // same shape from D
    auto r = identifyChord (played);
    EXPECT_EQ (str (r.name), "D6");
    ASSERT_TRUE (applyChordDefinition (r, played));
    EXPECT_EQ (r.root, 11);
    EXPECT_EQ (r.bass, -1);  // not a slash chord: no bass, no slash part
    EXPECT_EQ (str (r.name), "Bm7");
    EXPECT_EQ (str (r.suffix), "m7");
}

TEST_F (ChordShapeTable, SpellingOverridesTravelWithTheReading)
{
    auto d = labelOf ("C E G Bb Ab");
    d.spelling[8] = "b13";
    setChordDefinitions ({ d });

    const auto played = notesFromNames ("D F# A C Bb");
    auto r = identifyChord (played);
    EXPECT_EQ (str (r.name), "D7(#5)");
    ASSERT_TRUE (applyChordDefinition (r, played));
    EXPECT_EQ (str (r.name), "D7(b13)");
    EXPECT_EQ (r.spelling, (SpellingMap { { 8, "b13" } }));
}

TEST_F (ChordShapeTable, NoMatchForSingleNotesOrSilence)
{
    ChordDefinition single;  // even a table entry of mask 1 never matches
    single.mask = 1;
    setChordDefinitions ({ single, labelOf ("C E G") });

    for (const auto& notes : std::vector<std::vector<int>> { {}, { 60 }, { 48, 60, 72 } })
    {
        auto r = identifyChord (notes);
        EXPECT_FALSE (applyChordDefinition (r, notes));
        EXPECT_FALSE (r.hasChord());
        EXPECT_FALSE (findChordDefinition (notes).has_value());
        EXPECT_TRUE (definitionsForMask (notes).empty());
    }

    const auto other = notesFromNames ("C Eb G");
    auto r = identifyChord (other);
    EXPECT_FALSE (applyChordDefinition (r, other));
    EXPECT_EQ (str (r.name), "Cm");
}

TEST_F (ChordShapeTable, InactiveDefinitionsAreListedButNeverApplied)
{
    auto off = labelOf ("C E G");
    off.id = "off";
    off.on = false;
    auto first = labelOf ("C E G");
    first.id = "first";
    first.quality = Q::aug;  // deliberately odd so the winner is visible
    auto second = labelOf ("C E G");
    second.id = "second";
    setChordDefinitions ({ off, first, second });

    const auto played = notesFromNames ("G B D");
    const auto listed = definitionsForMask (played);
    ASSERT_EQ (listed.size(), 3u);
    EXPECT_EQ (str (listed[0].id), "off");
    EXPECT_EQ (str (listed[2].id), "second");

    const auto found = findChordDefinition (played);
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (str (found->id), "first");  // the earlier active one wins

    auto r = identifyChord (played);
    ASSERT_TRUE (applyChordDefinition (r, played));
    EXPECT_EQ (str (r.name), "Gaug");
}

TEST_F (ChordShapeTable, GenerationCountsEveryReplacementAndEntriesAreNormalised)
{
    const int before = chordDefinitionsGeneration();
    ChordDefinition raw;
    raw.mask = 144;
    raw.root = 13;
    raw.intervals = setOf ("4 7");
    setChordDefinitions ({ raw });
    EXPECT_EQ (chordDefinitionsGeneration(), before + 1);
    setChordDefinitions (chordDefinitionsSnapshot());  // an equal list still counts
    EXPECT_EQ (chordDefinitionsGeneration(), before + 2);

    const auto table = chordDefinitionsSnapshot();
    ASSERT_EQ (table.size(), 1u);
    EXPECT_EQ (table[0].mask, 145);
    EXPECT_EQ (table[0].root, 1);
    EXPECT_EQ (table[0].intervals, setOf ("0 4 7"));
}

TEST_F (ChordShapeTable, ConcurrentReplacementAndLookupIsSafe)
{
    const auto played = notesFromNames ("E G C");
    const int before = chordDefinitionsGeneration();
    std::atomic<bool> stop { false };
    std::atomic<int> lookups { 0 };

    std::thread reader ([&] {
        while (! stop.load())
        {
            auto r = identifyChord (played);
            if (applyChordDefinition (r, played))
            {
                EXPECT_TRUE (r.name == "C/E" || r.name == "Em(#5)") << str (r.name);
            }
            ++lookups;
        }
    });

    auto slashLabel = labelOf ("E G C");
    auto plainLabel = slashLabel;
    plainLabel.root = 0;
    plainLabel.quality = Q::min;
    plainLabel.intervals = setOf ("0 3 8");
    plainLabel.slash = false;

    // The reader only proves something while it runs during the replacements, and a loaded
    // machine may start it late or park it: wait for it, then keep replacing (at least 2000
    // times) until it has made a good number of lookups in between, or a generous time is up.
    const auto waitedFor = [] (auto&& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return condition();
    };
    const bool readerStarted = waitedFor ([&] { return lookups.load() > 0; });

    const int lookupsBefore = lookups.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    int replacements = 0;
    while (replacements < 2000
           || (lookups.load() - lookupsBefore < 200 && std::chrono::steady_clock::now() < deadline))
    {
        setChordDefinitions ({ (replacements % 2) == 0 ? slashLabel : plainLabel });
        ++replacements;
    }
    const int lookupsDuringReplacements = lookups.load() - lookupsBefore;

    stop = true;
    reader.join();
    EXPECT_TRUE (readerStarted);
    EXPECT_EQ (chordDefinitionsGeneration(), before + replacements);
    EXPECT_GE (lookupsDuringReplacements, 200) << "the lookups ran while the table was being replaced";
}
