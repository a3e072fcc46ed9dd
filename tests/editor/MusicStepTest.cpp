/*
 * Runs MusicStep frame by frame with hand-made notes and times, and checks when it makes new music
 * snapshots and what it hands to its callbacks. The fixture's frame() turns note lists into one
 * MusicStep::Frame and runs it; each broadcast is stored as a live and a held snapshot for the
 * tests to read back. The step remembers earlier frames, so the order of calls within a test
 * matters: a chord is played in one frame and let go in the next.
 */
#include "editor/MusicStep.h"
#include "midi/PerformerTrack.h"
#include "theory/ChordDefinition.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordShapeTable.h"

#include <gtest/gtest.h>

namespace
{
// The two vectors grow together, so lives[i] and helds[i] come from the same broadcast. A
// reference to lives.back() must not be used after another frame has run, because push_back may
// move the vector's contents.
class MusicStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These settings are kept outside the step and would carry over from another test in the
        // same process, so each test starts with all three off.
        setHoldLastChord (false);
        setHoldLabelOnly (false);
        setKeepBassNote (false);
        step.broadcast = [this] (const MusicSnapshot& live, const MusicSnapshot& held)
        {
            lives.push_back (live);
            helds.push_back (held);
        };
    }
    void TearDown() override
    {
        setHoldLastChord (false);
        track.clearNotes();
    }

    // keysDown is taken from the held list, so a test that needs the two to disagree fills a Frame
    // itself. The result is that of run(): true when the frame made a new snapshot.
    bool frame (std::vector<int> sounding, std::vector<int> held, double nowMs, PerformerTrack* withTrack = nullptr)
    {
        MusicStep::Frame f;
        f.sounding = std::move (sounding);
        f.held = std::move (held);
        f.keysDown = (int) f.held.size();
        f.nowMs = nowMs;
        return step.run (f, withTrack);
    }

    MusicStep step;
    PerformerTrack track { "track:test", "Test" };
    std::vector<MusicSnapshot> lives, helds;
};

const std::vector<int> cMajor { 60, 64, 67 };
} // namespace

TEST_F (MusicStepTest, RebuildsOnlyWhenTheNotesChange)
{
    EXPECT_FALSE (frame ({}, {}, 0.0)) << "nothing played, nothing changed";
    EXPECT_TRUE (frame (cMajor, cMajor, 16.0));
    ASSERT_EQ (lives.size(), 1u);
    EXPECT_EQ (lives[0].notes, cMajor);
    EXPECT_EQ (lives[0].root, 0);
    EXPECT_EQ (lives[0].chord.root, identifyChord (cMajor).root);
    EXPECT_EQ (helds[0].notes, cMajor) << "without hold the held snapshot is the live one";
    EXPECT_FALSE (frame (cMajor, cMajor, 33.0));
    EXPECT_FALSE (frame (cMajor, cMajor, 50.0));
    EXPECT_EQ (lives.size(), 1u);

    // The user's chord definitions changing rebuilds once.
    setChordDefinitions (chordDefinitionsSnapshot());
    EXPECT_TRUE (frame (cMajor, cMajor, 66.0));
    EXPECT_FALSE (frame (cMajor, cMajor, 83.0));

    // The player's change counter moving rebuilds too.
    MusicStep::Frame f;
    f.sounding = f.held = cMajor;
    f.playerCounter = 3;
    EXPECT_TRUE (step.run (f, nullptr));
    EXPECT_EQ (lives.back().playerJumpCount, 3);
}

TEST_F (MusicStepTest, HoldKeepsTheLastChordInTheHeldSnapshotOnly)
{
    setHoldLastChord (true);
    frame (cMajor, cMajor, 0.0);
    EXPECT_TRUE (frame ({}, {}, 20.0));
    const auto& live = lives.back();
    const auto& held = helds.back();
    EXPECT_TRUE (live.notes.empty());
    // No root is written as -1, because 0 is already the root C.
    EXPECT_EQ (live.root, -1);
    EXPECT_EQ (held.notes, cMajor);
    EXPECT_EQ (held.root, 0);
    EXPECT_TRUE (held.holding);
    EXPECT_TRUE (held.differsFromLive);
    EXPECT_FALSE (live.holding);

    // The next chord replaces the held one at once.
    const std::vector<int> aMinor { 57, 60, 64 };
    frame (aMinor, aMinor, 40.0);
    EXPECT_EQ (helds.back().notes, aMinor);
    EXPECT_FALSE (helds.back().holding);

    // Without hold the held snapshot follows the keys.
    setHoldLastChord (false);
    frame ({}, {}, 60.0);
    EXPECT_TRUE (helds.back().notes.empty());
}

TEST_F (MusicStepTest, MergesThePerformerTrackAndTracksItsNotes)
{
    track.setNote (48, 90, true);
    track.setNote (52, 90, false); // sounding but not held
    EXPECT_TRUE (frame ({ 60 }, { 60 }, 0.0, &track));
    const auto& live = lives.back();
    // The partner's 48 and 52 are merged with the played 60 in rising order; 52 is absent from
    // heldNotes because its held flag is off.
    EXPECT_EQ (live.notes, (std::vector<int> { 48, 52, 60 }));
    EXPECT_EQ (live.heldNotes, (std::vector<int> { 48, 60 }));
    EXPECT_EQ (live.trackNotes, (std::vector<int> { 48, 52 }));
    EXPECT_EQ (live.track, &track);
    EXPECT_EQ (helds.back().track, &track);

    // Nothing sounds on the track: its held flags alone add nothing.
    track.clearNotes();
    track.held[70] = true;
    EXPECT_TRUE (frame ({ 60 }, { 60 }, 16.0, &track));
    EXPECT_EQ (lives.back().notes, (std::vector<int> { 60 }));
    EXPECT_TRUE (lives.back().trackNotes.empty());
    track.held[70] = false;

    // The partner's notes are never sent back to the lesson.
    std::vector<int> sent;
    step.sendToLesson = [&] (const std::vector<int>& held, bool) { sent = held; };
    track.setNote (50, 80, true);
    frame ({ 62 }, { 62 }, 32.0, &track);
    EXPECT_EQ (sent, (std::vector<int> { 62 }));
}

TEST_F (MusicStepTest, RemembersTheLastChordOfTwoPitchClasses)
{
    frame ({ 48, 60 }, { 48, 60 }, 0.0); // one pitch class: not a chord
    EXPECT_TRUE (step.lastChordNotes.empty());
    frame (cMajor, cMajor, 100.0);
    frame ({}, {}, 200.0);
    EXPECT_EQ (step.lastChordNotes, cMajor);
    // The time is that of the frame in which the chord sounded (100), not that of the release
    // (200).
    EXPECT_EQ (step.lastChordMs, 100.0);
}

TEST_F (MusicStepTest, CaptureIgnoresASinglePitchClassAndHandsOverTheNextReleasedChord)
{
    std::vector<std::vector<int>> captured;
    std::vector<int> targets;
    step.onChordCaptured = [&] (const std::vector<int>& notes, int target)
    {
        captured.push_back (notes);
        targets.push_back (target);
    };
    step.armCapture (0);

    frame ({ 48, 60 }, { 48, 60 }, 0.0);
    frame ({}, {}, 20.0);
    EXPECT_TRUE (captured.empty());
    EXPECT_TRUE (step.captureArmed) << "C3 and C4 are one pitch class";

    frame (cMajor, cMajor, 40.0);
    frame ({}, {}, 60.0);
    ASSERT_EQ (captured.size(), 1u);
    EXPECT_EQ (captured[0], cMajor);
    EXPECT_EQ (targets[0], 0);
    // One hand-over disarms the capture, so the second half of the test has to arm it again.
    EXPECT_FALSE (step.captureArmed);

    // With the chord label dialog showing the capture goes to it whatever the target.
    step.isChordLabelDialogShowing = [] { return true; };
    step.armCapture (0);
    frame (cMajor, cMajor, 80.0);
    frame ({}, {}, 100.0);
    ASSERT_EQ (targets.size(), 2u);
    // armCapture() was given target 0 again; the 1 comes from the dialog showing.
    EXPECT_EQ (targets[1], 1);
}

TEST_F (MusicStepTest, FirstChordNeedsARootAndTwoKeysDown)
{
    int calls = 0;
    step.onChordWithKeysDown = [&] { ++calls; };
    MusicStep::Frame f;
    f.sounding = cMajor; // sustained only: no key down
    f.keysDown = 0;
    step.run (f, nullptr);
    EXPECT_EQ (calls, 0);
    // The chord already had a root in the first run; what changes here is that two keys are down.
    f.held = { 60, 64 };
    f.keysDown = 2;
    step.run (f, nullptr);
    EXPECT_EQ (calls, 1);
}
