/*
 * Checks how a set of sounding notes becomes a chord snapshot, and how two filters keep released
 * notes on display. Each filter remembers its earlier updates, so the order of calls and their
 * rising times in milliseconds are part of every case; time is passed in, and no test has to wait.
 * ChordHoldFilter returns true when the display has to be rebuilt, while BassHoldFilter returns
 * true when it has put a kept bass into the caller's note list. Hold settings and chord
 * definitions are process-wide, so the tests that change them put them back.
 */
#include "theory/ChordDefinition.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordShapeTable.h"
#include "theory/MusicSnapshot.h"

#include <gtest/gtest.h>

namespace
{
using Notes = std::vector<int>;
const Notes CEG { 60, 64, 67 };

/** Puts the process-wide hold settings back after each test. */
struct HoldSettingsScope
{
    HoldSettingsScope (bool lastChord, bool keepBass = false)
    {
        setHoldLastChord (lastChord);
        setKeepBassNote (keepBass);
    }
    // Clears all four settings, including the two the constructor leaves alone, because a test may
    // switch them itself. It also runs when a failed ASSERT leaves the test early. The values are
    // set to false, not to what they were before, so nested scopes would not restore the outer
    // one.
    ~HoldSettingsScope()
    {
        setHoldLastChord (false);
        setKeepBassNote (false);
        setHoldLabelOnly (false);
        setHoldFadeHeld (false);
    }
};
} // namespace

TEST (MakeMusicSnapshot, ReadsPitchClassesLowestFirstAndTheChord)
{
    // Note 67 repeats the pitch class of 55, so it is dropped and 7, 0, 4 remain in order of first
    // appearance from the bottom. The root is 0 although the lowest pitch class is 7, hence the
    // slash name.
    auto s = makeMusicSnapshot ({ 55, 60, 64, 67 }, { 55, 60 }, 3);
    EXPECT_EQ (s.pitchClasses, (Notes { 7, 0, 4 }));
    EXPECT_EQ (s.chord.name, "C/G");
    EXPECT_EQ (s.root, 0);
    EXPECT_EQ (s.playerJumpCount, 3);
    EXPECT_FALSE (s.holding || s.differsFromLive || s.bassKept);
    EXPECT_EQ (s.track, nullptr);

    auto single = makeMusicSnapshot ({ 61 }, {}, 0);
    // One note is no chord, so the root is -1, yet its pitch class is still reported.
    EXPECT_EQ (single.root, -1);
    EXPECT_FALSE (single.chord.hasChord());
    EXPECT_EQ (single.pitchClasses, (Notes { 1 }));
}

TEST (MakeMusicSnapshot, FirstEnabledUserDefinitionOfTheShapeWins)
{
    // All three definitions come from the same reading and notes, so they match the same shape.
    // Only the changed quality tells which one was applied.
    const auto reading = identifyChord (CEG);
    auto first = makeChordDefinition (reading, CEG);
    first.quality = ChordQuality::sus4;
    auto second = makeChordDefinition (reading, CEG);
    second.quality = ChordQuality::min;
    auto disabled = makeChordDefinition (reading, CEG);
    disabled.quality = ChordQuality::dim;
    disabled.on = false;

    // The disabled definition stands first to show that it is passed over and does not block those
    // behind it.
    setChordDefinitions (std::vector<ChordDefinition> { disabled, first, second });
    EXPECT_EQ (makeMusicSnapshot (CEG, CEG, 0).chord.quality, ChordQuality::sus4);
    setChordDefinitions (std::vector<ChordDefinition> { disabled });
    EXPECT_EQ (makeMusicSnapshot (CEG, CEG, 0).chord.quality, ChordQuality::maj);
    // The list outlives the test, so leaving an entry in it would change how later tests read this
    // shape.
    setChordDefinitions (std::vector<ChordDefinition> {});
}

TEST (ChordHoldFilter, ReleasingKeyByKeyFasterThan150msKeepsTheChord)
{
    HoldSettingsScope hold (true);
    ChordHoldFilter f;
    EXPECT_TRUE (f.update (CEG, CEG, 0));
    // Each release leaves a different subset less than 150 ms after the last one, so none lasts
    // long enough to be shown. The final silence then keeps the full chord.
    EXPECT_FALSE (f.update ({ 60, 67 }, { 60, 67 }, 40));
    EXPECT_FALSE (f.update ({ 67 }, { 67 }, 80));
    EXPECT_FALSE (f.update ({}, {}, 120));
    EXPECT_EQ (f.shownNotes, CEG);
    EXPECT_TRUE (f.holding);
    EXPECT_TRUE (f.differsFromLive);

    EXPECT_TRUE (f.update ({ 62 }, { 62 }, 500)) << "the next key replaces a held chord at once";
    EXPECT_EQ (f.shownNotes, (Notes { 62 }));
    EXPECT_FALSE (f.holding);
}

TEST (ChordHoldFilter, APartialReleaseShowsAfter150msAndRestartsOnAnotherSubset)
{
    HoldSettingsScope hold (true);
    ChordHoldFilter f;
    f.update (CEG, CEG, 0);
    EXPECT_FALSE (f.update ({ 60, 67 }, { 60, 67 }, 100));
    // The time runs from 100, when this subset was first seen: 149.9 ms is too short, and exactly
    // 150 ms is enough.
    EXPECT_FALSE (f.update ({ 60, 67 }, { 60, 67 }, 249.9));
    EXPECT_TRUE (f.update ({ 60, 67 }, { 60, 67 }, 250.0));
    EXPECT_EQ (f.shownNotes, (Notes { 60, 67 }));

    ChordHoldFilter g;
    g.update (CEG, CEG, 0);
    g.update ({ 60, 67 }, { 60, 67 }, 10);
    g.update ({ 60 }, { 60 }, 100); // another subset: timing restarts here
    // This proves the restart: counted from the first release at 10, 190 ms would have passed and
    // the note would show already.
    EXPECT_FALSE (g.update ({ 60 }, { 60 }, 200));
    EXPECT_TRUE (g.update ({ 60 }, { 60 }, 250));

    ChordHoldFilter h;
    h.update (CEG, CEG, 0);
    h.update ({ 60, 67 }, { 60, 67 }, 10);
    EXPECT_TRUE (h.update ({ 60, 67, 71 }, { 60, 67, 71 }, 20)) << "a key outside the chord shows at once";
}

TEST (ChordHoldFilter, AnAddedNoteShowsAtOnceAndTurningHoldOffShowsLive)
{
    HoldSettingsScope hold (true);
    ChordHoldFilter f;
    f.update (CEG, CEG, 0);
    EXPECT_TRUE (f.update ({ 60, 64, 67, 70 }, { 60, 64, 67, 70 }, 5));
    f.update ({}, {}, 10);
    // The steps below mean something only if a chord is being held at this point.
    ASSERT_TRUE (f.holding);

    setHoldLastChord (false);
    // The input is the same silence as before; only the setting has changed, and that alone must
    // release the chord.
    EXPECT_TRUE (f.update ({}, {}, 20));
    EXPECT_TRUE (f.shownNotes.empty());
    EXPECT_FALSE (f.holding);
}

TEST (ChordHoldFilter, LabelOnlyToggleForcesARebuildWhileHolding)
{
    HoldSettingsScope hold (true);
    ChordHoldFilter f;
    f.update (CEG, CEG, 0);
    // Unchanged input asks for no rebuild, so the true result at 20 can only come from the toggle.
    // It is reported once and is used up by 30.
    EXPECT_FALSE (f.update (CEG, CEG, 10));
    setHoldLabelOnly (true);
    EXPECT_TRUE (f.update (CEG, CEG, 20));
    EXPECT_FALSE (f.update (CEG, CEG, 30));
    setHoldLabelOnly (true); // same value: no new generation
    EXPECT_FALSE (f.update (CEG, CEG, 40));
}

TEST (ChordHoldFilter, ForcedHoldIgnoresTheSettingAndResetAdoptsTheInput)
{
    HoldSettingsScope hold (false);
    ChordHoldFilter capture (true);
    capture.update (CEG, CEG, 0);
    capture.update ({}, {}, 10);
    EXPECT_TRUE (capture.holding);
    EXPECT_EQ (capture.shownNotes, CEG);

    // Drops the held chord, so the next notes count as a fresh start.
    capture.reset();
    EXPECT_TRUE (capture.update ({ 62 }, { 62 }, 20));
    EXPECT_EQ (capture.shownNotes, (Notes { 62 }));
}

TEST (BassHoldFilter, ABassStruckAloneStaysUnderTheNextChord)
{
    // Keeping a bass needs both settings on.
    HoldSettingsScope hold (true, true);
    BassHoldFilter f;
    Notes n { 36 };
    EXPECT_FALSE (f.update (n, { 36 }, 0));
    n = {};
    EXPECT_FALSE (f.update (n, {}, 200));
    EXPECT_EQ (f.state, BassHoldFilter::State::Waiting);
    n = { 64, 67 };
    // The bass was released at 200, so 600 ms of silence have passed, well under the 1500 ms
    // limit. The kept note is put in front, which leaves the list ascending.
    EXPECT_TRUE (f.update (n, { 64, 67 }, 800));
    EXPECT_EQ (n, (Notes { 36, 64, 67 }));

    // The previous call wrote 36 into n, so the played notes have to be supplied afresh; otherwise
    // the kept bass would come back as a struck key.
    n = { 64, 67 };
    EXPECT_TRUE (f.update (n, { 64, 67 }, 900)) << "still kept while the chord sounds";
    n = { 64, 67, 72 };
    EXPECT_FALSE (f.update (n, { 64, 67, 72 }, 1000)) << "a note struck more than 150 ms later ends it";
    EXPECT_EQ (n, (Notes { 64, 67, 72 }));
}

TEST (BassHoldFilter, EndsOnSilenceOrANoteAtOrBelowTheBass)
{
    // -1 stands for silence, 36 strikes the bass again and 30 goes below it.
    for (int endingNote : { -1, 36, 30 })
    {
        HoldSettingsScope hold (true, true);
        BassHoldFilter f;
        Notes n { 36 };
        f.update (n, n, 0);
        n = {};
        f.update (n, {}, 100);
        n = { 64, 67 };
        ASSERT_TRUE (f.update (n, n, 200));
        n = endingNote < 0 ? Notes {} : Notes { endingNote, 64, 67 };
        // Only 10 ms after the chord, so the 150 ms rule for added notes cannot be what ends it.
        EXPECT_FALSE (f.update (n, n, 210)) << endingNote;
    }
}

TEST (BassHoldFilter, DroppedAfter1500msOfSilenceOrWhenTheKeysOverlapped)
{
    HoldSettingsScope hold (true, true);
    BassHoldFilter f;
    Notes n { 36 };
    f.update (n, n, 0);
    n = {};
    f.update (n, {}, 100);
    f.update (n, {}, 1600); // exactly 1500 ms: still waiting
    EXPECT_EQ (f.state, BassHoldFilter::State::Waiting);
    // 1501 ms after the release at 100, one past the limit.
    f.update (n, {}, 1601);
    EXPECT_EQ (f.state, BassHoldFilter::State::Idle);

    BassHoldFilter g;
    n = { 36 };
    g.update (n, { 36 }, 0);
    // The upper note arrives while 36 is still down, so the bass was not struck alone and is not
    // kept on release; -1 means no bass.
    n = { 36, 64 };
    g.update (n, { 36, 64 }, 50);
    n = { 64 };
    EXPECT_FALSE (g.update (n, { 64 }, 100));
    EXPECT_EQ (g.bass, -1);
}

TEST (BassHoldFilter, NeverKeepsABassWithoutHoldLastChord)
{
    HoldSettingsScope hold (false, true);
    BassHoldFilter f;
    Notes n { 36 };
    f.update (n, n, 0);
    n = {};
    f.update (n, {}, 100);
    n = { 64, 67 };
    // The keys and timing would keep the bass if both settings were on. Here the list has to come
    // back untouched.
    EXPECT_FALSE (f.update (n, n, 200));
    EXPECT_EQ (n, (Notes { 64, 67 }));
}
