/*
 * Drives a canvas of recording widgets by hand, one tick or broadcast at a time, and checks what
 * reached each widget. The tick passes bend and wheel to widgets that show, while the broadcast
 * passes either the live or the held snapshot, also to hidden ones. A widget with its own MIDI
 * source is left out of the broadcast and keeps its own bend and wheel. The remaining tests cover
 * edits to the selected frame, with their undo steps and saves. The layout store and the hold
 * setting outlive a canvas, so the fixture resets both around every test.
 */
#include "LayoutStoreTestSupport.h"
#include "RecordingWidget.h"
#include "midi/PerformerTrack.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
MusicSnapshot snapshotOf (std::vector<int> notes, int jumpCount)
{
    MusicSnapshot s;
    s.notes = notes;
    s.heldNotes = notes;
    s.playerJumpCount = jumpCount; // tells live (1) from held (2) in the checks
    return s;
}

/** A canvas on the desktop, so that its widgets are showing. */
class CanvasFrameStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearLayoutStore();
        canvas.setSize (1200, 800);
        canvas.onLayoutChanged = [this] { ++layoutChanges; };
        canvas.effectsSwitches = EffectsSwitches {}; // no developer switches from the environment
        setHoldLabelOnly (false);
    }

    // Also runs after a skipped test or a failed ASSERT, so neither the hold setting nor a desktop
    // window is carried into the next test.
    void TearDown() override
    {
        setHoldLabelOnly (false);
        clearLayoutStore();
        if (canvas.isOnDesktop())
            canvas.removeFromDesktop();
    }

    // Returns false without a display. The caller has to skip, because GTEST_SKIP in here would
    // leave only this helper and not the test.
    bool putOnDesktop()
    {
        if (! hasDisplay())
            return false;
        canvas.addToDesktop (0);
        canvas.setVisible (true);
        return canvas.isShowing();
    }

    // Relies on createFrame appending, since the last frame is taken to be the new one. Tests that
    // index canvas.frames therefore count in the order of their add() calls.
    RecordingWidget& add (float gx = 0.0f, float gy = 0.0f, float gw = 2.0f, float gh = 1.0f)
    {
        EXPECT_NE (canvas.createFrame ("rec", gx, gy, gw, gh, {}), nullptr);
        return recorder (*canvas.frames.getLast());
    }

    WidgetCanvas canvas { recordingFactory() };
    int layoutChanges = 0;
};

TEST_F (CanvasFrameStepTest, TickAdvancesShowingWidgetsWithTheirOwnOrTheCanvasBendAndWheel)
{
    auto& plain = add();
    auto& ownSource = add (2, 0);
    auto& hidden = add (4, 0);
    auto& poppedOut = add (6, 0);

    canvas.pitchBend = -300;
    canvas.modWheel = 64;
    canvas.tick();
    EXPECT_EQ (plain.ticks, 0) << "a canvas that is not on a window shows nothing";

    // The check above needs no display, so it has already run when the rest is skipped.
    if (! putOnDesktop())
        GTEST_SKIP() << "needs a display";

    ownSource.setMidiSource ("track:student", "Student");
    ownSource.midiInput.pitchBend = 1234;
    ownSource.midiInput.modWheel = 5;
    hidden.setVisible (false);
    canvas.popOut (canvas.frames[3]);

    // The first tick that reaches a widget: the one before the canvas had a window counted for
    // none, so the counts below are 1 and not 2.
    canvas.tick();
    EXPECT_EQ (plain.ticks, 1);
    EXPECT_EQ (plain.bend, -300);
    EXPECT_EQ (plain.wheel, 64);
    EXPECT_EQ (ownSource.ticks, 1);
    EXPECT_EQ (ownSource.bend, 1234) << "an own source brings its own bend";
    EXPECT_EQ (ownSource.wheel, 5);
    EXPECT_EQ (hidden.ticks, 0) << "hidden widgets are not advanced";
    // Had the canvas handed over its bend without ticking the widget, this would be -300.
    EXPECT_EQ (hidden.bend, -99999);
    EXPECT_EQ (poppedOut.ticks, 1) << "a popped-out widget shows in its own window";
    EXPECT_EQ (poppedOut.bend, -300);

    // An empty id clears the source. The test leaves midiInput alone, so the bend must now be
    // chosen by the missing source and not by a changed value.
    ownSource.setMidiSource ({}, {});
    canvas.tick();
    EXPECT_EQ (ownSource.bend, -300) << "without its source it follows the canvas again";
}

TEST_F (CanvasFrameStepTest, BroadcastChoosesLiveOrHeldPerWidgetAndSkipsOwnSources)
{
    struct Case
    {
        bool holdLabelOnly, showsHeld, chordLabel;
        int expected; // 1 live, 2 held
    };
    // Held is expected when showsHeld is set and either holdLabelOnly is off or the widget is the
    // chord label. Row four has showsHeld, but label only is on and it is no label, so it gets
    // live, 1.
    const Case cases[] = {
        { false, true, false, 2 },  // e.g. a keyboard while hold applies to every widget
        { false, true, true, 2 },   // the chord name
        { false, false, false, 1 }, // pad grid, piano roll: always live
        { true, true, false, 1 },   // label only: a keyboard goes live
        { true, true, true, 2 },    // label only: the chord name keeps the held chord
        { true, false, true, 1 },
    };

    for (const auto& c : cases)
    {
        // A new widget for each case starts with no snapshots, so exactly one must arrive and
        // index 0 is the one from this broadcast.
        canvas.clearFrames();
        setHoldLabelOnly (c.holdLabelOnly);
        auto& w = add();
        w.holdsChord = c.showsHeld;
        w.chordLabel = c.chordLabel;
        canvas.broadcastSnapshot (snapshotOf ({ 60 }, 1), snapshotOf ({ 60, 64 }, 2));
        ASSERT_EQ (w.snapshots.size(), 1u);
        EXPECT_EQ (w.snapshots[0].playerJumpCount, c.expected)
            << "holdLabelOnly " << c.holdLabelOnly << ", showsHeld " << c.showsHeld << ", chordLabel " << c.chordLabel;
    }

    canvas.clearFrames();
    setHoldLabelOnly (false);
    auto& own = add();
    auto& hidden = add (2, 0);
    hidden.setVisible (false);
    own.setMidiSource ("track:student", "Student");
    // Counted after the source is set, so that anything recorded up to here does not matter and
    // only growth through the broadcast does.
    const auto ownSnapshots = own.snapshots.size();

    canvas.broadcastSnapshot (snapshotOf ({ 60 }, 1), snapshotOf ({ 60 }, 2));
    EXPECT_EQ (own.snapshots.size(), ownSnapshots) << "a widget with its own source never gets the broadcast";
    EXPECT_EQ (hidden.snapshots.size(), 1u) << "hidden widgets are kept current";

    own.setMidiSource ({}, {});
    // Note 62 differs from the 60 sent before, which proves that the last snapshot is this one.
    canvas.broadcastSnapshot (snapshotOf ({ 62 }, 1), snapshotOf ({ 62 }, 2));
    ASSERT_EQ (own.snapshots.size(), ownSnapshots + 1) << "clearing the source brings the broadcast back";
    EXPECT_EQ (own.snapshots.back().notes, (std::vector<int> { 62 }));
}

TEST_F (CanvasFrameStepTest, TheTrackOfTheShownSnapshotDrivesTheAccentOncePerChange)
{
    auto& w = add();
    auto* track = defaultPerformerTrack();
    ASSERT_NE (track, nullptr);

    auto withTrack = snapshotOf ({ 60 }, 1);
    withTrack.trackNotes = { 60 };
    withTrack.track = track;
    auto trackWithoutNotes = snapshotOf ({ 60 }, 1);
    trackWithoutNotes.track = track; // a track pointer without entries does not count

    // Drops whatever was counted while the widget was being added.
    w.accentChanges = 0;
    // Live and held are the same snapshot, so the result does not depend on which one the widget
    // is given.
    canvas.broadcastSnapshot (withTrack, withTrack);
    EXPECT_EQ (w.snapshotTrack, track);
    EXPECT_EQ (w.accentChanges, 1);
    canvas.broadcastSnapshot (withTrack, withTrack);
    EXPECT_EQ (w.accentChanges, 1) << "the same track again changes nothing";

    // Going from a track to none is a change too, so the count rises to 2 and then stays there.
    canvas.broadcastSnapshot (trackWithoutNotes, trackWithoutNotes);
    EXPECT_EQ (w.snapshotTrack, nullptr);
    EXPECT_EQ (w.accentChanges, 2);
    canvas.broadcastSnapshot (trackWithoutNotes, trackWithoutNotes);
    EXPECT_EQ (w.accentChanges, 2);
}

TEST_F (CanvasFrameStepTest, ColourMapForAllWidgetsAndForNewOnes)
{
    auto& a = add();
    canvas.setColourMapAll (-1);
    EXPECT_TRUE (a.colourMaps.empty()) << "a negative map reaches no widget";
    EXPECT_EQ (canvas.colourMap, -1);
    EXPECT_TRUE (layoutFile().existsAsFile()) << "but it is saved";
    auto& b = add (2, 0);
    EXPECT_TRUE (b.colourMaps.empty()) << "new widgets keep their own map";

    canvas.setColourMapAll (2);
    EXPECT_EQ (a.colourMaps, (std::vector<int> { 2 }));
    EXPECT_EQ (b.colourMaps, (std::vector<int> { 2 }));
}

TEST_F (CanvasFrameStepTest, SelectedWidgetSettersNeedExactlyOneSelectedFrame)
{
    auto& a = add();
    auto& b = add (2, 0);

    // With two frames selected the setters must do nothing. The zero below also shows that adding
    // frames does not report a layout change.
    canvas.selectAll();
    canvas.setSelectedFont ("IBM Plex Mono");
    canvas.setSelectedGlow (1, 1.5f);
    EXPECT_TRUE (a.fontName.isEmpty());
    EXPECT_EQ (b.glowMode, -1);
    EXPECT_EQ (layoutChanges, 0);
    EXPECT_FALSE (canvas.canUndo()) << "no undo step either";

    canvas.saveLayoutFile();
    // A stopped clock puts all four setters at the same moment, so they merge into one undo step
    // however slow the machine is. Layout changes are still reported singly, hence 4 against 1.
    canvas.millisecondClock = [] { return 500000u; };
    canvas.selectFrame (canvas.frames[1]);
    canvas.setSelectedFont ("IBM Plex Mono");
    canvas.setSelectedGlow (1, 1.5f);
    canvas.setSelectedNoteNames (2);
    canvas.setSelectedAccentPaint ("ff00ff00");
    EXPECT_EQ (b.fontName, "IBM Plex Mono");
    EXPECT_EQ (b.glowMode, 1);
    EXPECT_FLOAT_EQ (b.glowAmount, 1.5f);
    EXPECT_EQ (b.noteNames, 2);
    EXPECT_EQ (b.accentPaintText, "ff00ff00");
    EXPECT_TRUE (a.fontName.isEmpty());
    EXPECT_EQ (layoutChanges, 4);
    EXPECT_EQ (canvas.undoStack.size(), 1) << "one coalesced step for the burst";

    auto saved = juce::parseXML (layoutFile());
    ASSERT_NE (saved, nullptr);
    // Child 1 is the second frame, b. The test does not save after the setters, so the value can
    // only have been written by the setter itself.
    EXPECT_EQ (saved->getChildElement (1)->getStringAttribute ("accentPaint"), "ff00ff00") << "each change is saved";
}

TEST_F (CanvasFrameStepTest, SaveAsDefaultSendsSettingsAndLookWithoutInstanceSettings)
{
    canvas.createFrame ("spectrum", 0, 0, 3, 2, "IBM Plex Mono");
    auto& w = recorder (*canvas.frames[0]);
    w.probe = 9;
    juce::String type;
    std::unique_ptr<juce::XmlElement> sent;
    canvas.onSaveWidgetDefaults = [&] (const juce::String& t, const juce::XmlElement& e)
    {
        type = t;
        // Copied, because the reference need not stay valid after the callback returns.
        sent = std::make_unique<juce::XmlElement> (e);
    };

    canvas.saveSelectedAsDefault();
    EXPECT_EQ (sent, nullptr) << "nothing selected";

    canvas.selectFrame (canvas.frames[0]);
    canvas.saveSelectedAsDefault();
    ASSERT_NE (sent, nullptr);
    EXPECT_EQ (type, "spectrum");
    EXPECT_EQ (sent->getTagName(), "spectrum");
    EXPECT_EQ (sent->getIntAttribute ("probe"), 9);
    EXPECT_FALSE (sent->hasAttribute ("instance"));
    EXPECT_EQ (sent->getStringAttribute ("font"), "IBM Plex Mono");
    EXPECT_TRUE (sent->hasAttribute ("glowMode"));
    EXPECT_FALSE (canvas.canUndo());
    // SetUp cleared the store, so a file here could only come from this test.
    EXPECT_FALSE (layoutFile().exists()) << "nothing saved";
}

TEST_F (CanvasFrameStepTest, NoStoredKeyWithoutAWidgetThatKeepsOne)
{
    // With a frame present, -1 comes from a widget without a key and not from an empty canvas.
    add();
    EXPECT_EQ (canvas.findStoredKey(), -1);
}
} // namespace
