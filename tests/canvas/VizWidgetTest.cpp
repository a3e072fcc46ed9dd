/*
 * Pins down the behaviour shared by visual widgets, using a probe that counts the notifications
 * the base class sends. Setters clamp or parse their input first and notify only if the result
 * differs, which is why many tests repeat a call and expect an unchanged count. The fixture works
 * on the application theme and the default performer track, which are shared state and therefore
 * reset around each test. Two further groups cover float comparison and the note table that
 * incoming MIDI messages fill.
 */
#include "canvas/MathHelpers.h"
#include "canvas/VizWidget.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "midi/WidgetMidiInput.h"
#include "theory/KeySpelling.h"

#include <gtest/gtest.h>

namespace
{
/** Counts the calls the base class makes into a widget. */
class ProbeWidget : public VizWidget
{
public:
    void spellingChanged() override { ++spellings; }
    void fontChanged() override { ++fonts; }
    // Forwards to the base after counting, so the base class's own accent handling still runs
    // under test.
    void accentChanged() override
    {
        ++accents;
        VizWidget::accentChanged();
    }
    // Keeps a copy of the snapshot so that a test can inspect the last one after delivery.
    void setMusicSnapshot (const MusicSnapshot& s) override
    {
        ++snapshots;
        last = s;
    }
    bool ignoresTrackAccent() const override { return ignoreTrack; }

    int spellings = 0, fonts = 0, accents = 0, snapshots = 0;
    bool ignoreTrack = false;
    MusicSnapshot last;
};

class VizWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The app accent is set to a blue that differs from the widget's red default, so a colour
        // check tells which of the two was used.
        setTheme (0, AccentPaint::solid (0xFF3366FF));
        track = defaultPerformerTrack();
        ASSERT_NE (track, nullptr);
        track->clearNotes();
        track->setAccentPaint ({});
    }
    // The track and the theme outlive the fixture. Notes or paint left behind would leak into
    // whichever test runs next.
    void TearDown() override
    {
        track->clearNotes();
        track->setAccentPaint ({});
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    }

    PerformerTrack* track = nullptr;
    ProbeWidget widget;
};

TEST_F (VizWidgetTest, NewWidgetStartsFromTheSharedDefaults)
{
    EXPECT_EQ (widget.glowMode, -1);
    EXPECT_FLOAT_EQ (widget.glowAmount, 1.0f);
    EXPECT_EQ (widget.noteNames, -1);
    EXPECT_EQ (widget.keyIndex, 0);
    EXPECT_FLOAT_EQ (widget.headroom, 1000000.0f);
    EXPECT_EQ (widget.host, nullptr);
    EXPECT_EQ (widget.accentPaint.colour, 0xFFFF5B5Bu);
    EXPECT_EQ (widget.effectiveAccent(), appAccentPaint()) << "paints with the app accent";
    // The widget stores red but paints blue: its own paint counts only once an accent has been set
    // on it.
    EXPECT_EQ (widget.effectiveAccent().colour, 0xFF3366FFu);
}

TEST_F (VizWidgetTest, GlowIsClampedAndNonFiniteAmountsAreRejected)
{
    // The mode is limited to -1..1 and the amount to 0..2, so 5 becomes 1 and 3.5 becomes 2.
    widget.setGlow (5, 3.5f);
    EXPECT_EQ (widget.glowMode, 1);
    EXPECT_FLOAT_EQ (widget.glowAmount, 2.0f);

    widget.setGlow (-4, -1.0f);
    EXPECT_EQ (widget.glowMode, -1);
    EXPECT_FLOAT_EQ (widget.glowAmount, 0.0f);

    // The two arguments are handled separately: the valid mode 0 is taken while the NaN is
    // dropped. The amount stays at the 0 left by the call before.
    widget.setGlow (0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (widget.glowMode, 0);
    EXPECT_FLOAT_EQ (widget.glowAmount, 0.0f) << "a NaN keeps the amount";
}

TEST_F (VizWidgetTest, NoteNamesClampAndOnlyAChangeRespells)
{
    widget.setNoteNames (7);
    EXPECT_EQ (widget.noteNames, 2);
    EXPECT_EQ (widget.spellings, 1);
    // The comparison is made after clamping. 7 becomes 2 again, which equals the stored value, so
    // no respelling follows.
    widget.setNoteNames (7);
    EXPECT_EQ (widget.spellings, 1);
    widget.setNoteNames (-9);
    EXPECT_EQ (widget.noteNames, -1);
    EXPECT_EQ (widget.spellings, 2);
}

TEST_F (VizWidgetTest, KeyIndexIsClampedToTheKeyTable)
{
    widget.setKeyIndex (5);
    EXPECT_EQ (widget.keyIndex, 5);
    widget.setKeyIndex (-3);
    EXPECT_EQ (widget.keyIndex, 0);
    widget.setKeyIndex (99);
    EXPECT_EQ (widget.keyIndex, (int) keyTable().size() - 1);
    // The three effective changes are 0 to 5, 5 to 0 and 0 to the last key.
    EXPECT_EQ (widget.spellings, 3);
    widget.setKeyIndex (1000);
    EXPECT_EQ (widget.spellings, 3) << "the same clamped key is no change";
}

TEST_F (VizWidgetTest, FontChangeNotifiesOnlyWhenDifferent)
{
    widget.setFont ("IBM Plex Mono");
    widget.setFont ("IBM Plex Mono");
    EXPECT_EQ (widget.fonts, 1);
    EXPECT_EQ (widget.fontName, "IBM Plex Mono");
}

TEST_F (VizWidgetTest, AccentTextParsesWithTheRedFallback)
{
    widget.setAccentPaint ("ff00ff00");
    EXPECT_EQ (widget.accentPaint.colour, 0xFF00FF00u);
    EXPECT_EQ (widget.effectiveAccent().colour, 0xFF00FF00u);
    widget.setAccentPaint ("not a colour");
    EXPECT_EQ (widget.accentPaint.colour, 0xFFFF5B5Bu);
    widget.setAccentPaint ("not a colour");
    // Three calls but two notifications, since the last one repeats the text already set.
    EXPECT_EQ (widget.accents, 2);
}

TEST_F (VizWidgetTest, SameMidiSourceTwiceDoesNothingAndANewNameReopens)
{
    widget.setMidiSource ("dev-1", "Keys");
    // A new source also counts as an accent change, because the effective accent can come from the
    // source track.
    EXPECT_EQ (widget.accents, 1);
    widget.setMidiSource ("dev-1", "Keys");
    EXPECT_EQ (widget.accents, 1);
    // The id is the same, but the name is part of the comparison, so a changed name alone sets the
    // source again.
    widget.setMidiSource ("dev-1", "Other Keys");
    EXPECT_EQ (widget.accents, 2);
    EXPECT_EQ (widget.midiInput.sourceName, "Other Keys");
    EXPECT_FALSE (widget.midiInput.isConnected()) << "no such device here";

    widget.setMidiSource ({}, {});
    EXPECT_TRUE (widget.midiSourceId.isEmpty());
    EXPECT_TRUE (widget.midiInput.sourceId.isEmpty()) << "the reconnect timer must not reopen the old device";
}

TEST_F (VizWidgetTest, UnknownTrackLeavesTheWidgetSilentButOnItsOwnSource)
{
    widget.setMidiSource ("track:nobody", "Nobody");
    EXPECT_EQ (widget.midiInput.track, nullptr);
    // The id is kept although no track was found, so the widget still counts as having its own
    // source.
    EXPECT_EQ (widget.midiSourceId, "track:nobody");

    widget.updateOwnSnapshot();
    EXPECT_TRUE (widget.ownSounding.empty());
    EXPECT_EQ (widget.snapshots, 0) << "an empty source shows nothing new";
}

TEST_F (VizWidgetTest, TrackSourceDeliversItsNotesAsASnapshot)
{
    widget.setMidiSource (track->id, track->name);
    ASSERT_EQ (widget.midiInput.track, track);

    track->setNote (60, 90, true);
    track->setNote (64, 90, true);
    track->setNote (67, 90, false); // sustained, not held
    widget.updateOwnSnapshot();

    ASSERT_GE (widget.snapshots, 1);
    EXPECT_EQ (widget.ownSounding, (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (widget.ownHeld, (std::vector<int> { 60, 64 }));
    EXPECT_EQ (widget.last.notes, (std::vector<int> { 60, 64, 67 }));
    // The root is a pitch class: 60 mod 12 = 0, the C of the C major triad 60, 64, 67.
    EXPECT_EQ (widget.last.root, 0);
    EXPECT_EQ (widget.last.trackNotes.size(), 0u) << "own-source snapshots carry no track";
}

TEST_F (VizWidgetTest, EffectiveAccentPrefersOwnThenSourceTrackThenSnapshotTrack)
{
    track->setAccentPaint ("ff22cc44");
    widget.snapshotTrack = track;
    EXPECT_EQ (widget.effectiveAccent().colour, 0xFF22CC44u);

    // With the snapshot track ignored, no accent of its own and no source track, the lookup falls
    // through to the app accent.
    widget.ignoreTrack = true;
    EXPECT_EQ (widget.effectiveAccent().colour, 0xFF3366FFu) << "keyboards never take the snapshot track's paint";

    widget.setMidiSource (track->id, track->name);
    EXPECT_EQ (widget.effectiveAccent().colour, 0xFF22CC44u) << "its own source track still counts";

    widget.setAccentPaint ("ffaa00aa");
    // The track gets a new colour as well, so a result taken from the track could not be mistaken
    // for the widget's own accent.
    track->setAccentPaint ("ff000001");
    EXPECT_EQ (widget.effectiveAccent().colour, 0xFFAA00AAu) << "an own accent wins over any track";
}

TEST_F (VizWidgetTest, LookAttributesAndBackgroundFlagsAreWrittenInOrder)
{
    widget.setFont ("Mono");
    widget.setGlow (1, 0.7f);
    widget.setNoteNames (2);
    widget.setAccentPaint ("ff112233");

    juce::XmlElement e ("Widget");
    widget.writeLookAttributes (e);
    const bool flags[2] = { true, false };
    writeBackgroundFlags (e, flags);

    const juce::StringArray names { "font", "glowMode", "glowAmount", "noteNames", "accentPaint", "showBg", "showGuides" };
    // The count is asserted first, so the loop below compares positions one to one. An extra,
    // missing or reordered attribute fails the test.
    ASSERT_EQ (e.getNumAttributes(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (e.getAttributeName (i), names[i]);
    EXPECT_EQ (e.getStringAttribute ("glowMode"), "1");
    // The float 0.7f is written as a double, which exposes its nearest binary value instead of
    // 0.7.
    EXPECT_EQ (e.getStringAttribute ("glowAmount"), "0.699999988079071");
    EXPECT_EQ (e.getStringAttribute ("showBg"), "1");
    EXPECT_EQ (e.getStringAttribute ("showGuides"), "0");
}

TEST (ApproximatelyEqual, UsesMagnitudesAndTheDefaultTolerances)
{
    using harmolux::approximatelyEqual;
    // 1.0e-8 is less than half a float step near 1, so the sum rounds back to -1.0f and both
    // arguments are equal.
    EXPECT_TRUE (approximatelyEqual (-1.0f, -1.0f + 1.0e-8f)) << "JUCE 7 fails this for negatives";
    EXPECT_TRUE (approximatelyEqual (1.0f, std::nextafter (1.0f, 2.0f)));
    EXPECT_FALSE (approximatelyEqual (1.0f, 1.0001f));
    // Near zero a relative tolerance shrinks to nothing, so an absolute one of the smallest normal
    // float applies. 1.0e-30 is far above it and counts as different.
    EXPECT_TRUE (approximatelyEqual (0.0f, std::numeric_limits<float>::min()));
    EXPECT_FALSE (approximatelyEqual (0.0f, 1.0e-30f));
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity minus infinity is NaN, so equal infinities would fail a test based on the
    // difference alone.
    EXPECT_TRUE (approximatelyEqual (inf, inf));
    EXPECT_FALSE (approximatelyEqual (inf, 1.0f));
    EXPECT_FALSE (approximatelyEqual (std::nanf (""), std::nanf ("")));
}

TEST (WidgetMidiInput, NotesBendAndControllersFollowTheMessages)
{
    WidgetMidiInput input;
    const auto start = input.changes.load();

    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100));
    // The note was started on channel 5 and is released on channel 1: the table is indexed by note
    // number and ignores the channel.
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (input.velocity[60].load(), 0);
    EXPECT_EQ (input.changes.load(), start + 2);

    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90));
    // By MIDI convention a note-on with velocity 0 is a note-off. It clears the entry and counts
    // as a change like any other release.
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0));
    EXPECT_EQ (input.velocity[62].load(), 0);
    EXPECT_EQ (input.changes.load(), start + 4);

    // The two data bytes carry 7 bits each, low byte first, around a centre of 8192. 0x00 0x40
    // gives 0, 0x7F 0x7F gives 16383 - 8192 = 8191, and two zero bytes give -8192.
    const juce::uint8 bendMid[] = { 0xE0, 0x00, 0x40 }, bendTop[] = { 0xE0, 0x7F, 0x7F }, bendLow[] = { 0xE0, 0x00, 0x00 };
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bendMid, 3));
    EXPECT_EQ (input.pitchBend.load(), 0);
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bendTop, 3));
    EXPECT_EQ (input.pitchBend.load(), 8191);
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bendLow, 3));
    EXPECT_EQ (input.pitchBend.load(), -8192);

    // The wheel is moved and a note started so that the reset below has something to clear and
    // something to leave alone. The bend is still at -8192 from the last message.
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 1, 64));
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 70, (juce::uint8) 80));
    const auto before = input.changes.load();
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 121, 0));
    EXPECT_EQ (input.pitchBend.load(), 0);
    EXPECT_EQ (input.modWheel.load(), 0);
    EXPECT_EQ (input.velocity[70].load(), 80) << "reset-all-controllers leaves the notes";
    EXPECT_EQ (input.changes.load(), before);

    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 120, 0));
    EXPECT_EQ (input.velocity[70].load(), 0);
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 120, 0));
    EXPECT_EQ (input.changes.load(), before + 2) << "all-sound-off counts even on a silent table";
}
} // namespace
