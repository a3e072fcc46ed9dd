// The audio callback's MIDI stages and the note summary they keep.

#include "engine/ProcessorFixture.h"

using harmolux::test::ProcessorHarness;
using H = ProcessorHarness;

namespace
{
// Gives a braced list a type: EXPECT_EQ cannot deduce one from { 60, 64 } alone.
std::vector<int> notes (std::initializer_list<int> n) { return n; }

struct MidiCounts
{
    int noteOffs = 0, cc64Zero = 0, cc123 = 0;
};

// Sorts each message into at most one count. Controller 64 counts just with value 0, so a pedal
// press is not mistaken for a release, while controller 123 counts with any value. Other messages
// are ignored.
MidiCounts countPanicEvents (const juce::MidiBuffer& midi)
{
    MidiCounts c;
    for (const auto e : midi)
    {
        const auto m = e.getMessage();
        // The argument makes a note-on with velocity 0 count as a note-off too.
        if (m.isNoteOff (true))
            ++c.noteOffs;
        else if (m.isController() && m.getControllerNumber() == 64 && m.getControllerValue() == 0)
            ++c.cc64Zero;
        else if (m.isController() && m.getControllerNumber() == 123)
            ++c.cc123;
    }
    return c;
}
} // namespace

TEST (AudioCallbackPanic, FirstBlockAfterPrepareSendsControllersOnAllChannels)
{
    H h;
    // No note was held yet, so the block carries one CC64 and one CC123 for each of the 16
    // channels and no note-offs.
    const auto c = countPanicEvents (h.lastPanicMidi);
    EXPECT_EQ (c.noteOffs, 0);
    EXPECT_EQ (c.cc64Zero, 16);
    EXPECT_EQ (c.cc123, 16);
    EXPECT_EQ (h.processor->panicReleasedCount.load(), 0u);
}

TEST (AudioCallbackPanic, ReleasesHeldNotesOnEveryChannelAndCountsThemOnce)
{
    H h;
    h.run ({ H::on (60), H::on (64) });
    ASSERT_EQ (h.processor->getHeldNotes(), notes ({ 60, 64 }));

    // The request is a flag that the next processed block acts on, which is why an empty run
    // follows.
    h.processor->panicRequested = true;
    h.run();
    const auto c = countPanicEvents (h.lastOutputMidi);
    // Both notes are released on all 16 channels, 32 messages in all, while the released count
    // below stays at 2 because it counts notes.
    EXPECT_EQ (c.noteOffs, 2 * 16);
    EXPECT_EQ (c.cc64Zero, 16);
    EXPECT_EQ (c.cc123, 16);
    EXPECT_EQ (h.processor->panicReleasedCount.load(), 2u);
    EXPECT_TRUE (h.processor->getHeldNotes().empty());
    EXPECT_TRUE (h.processor->getSoundingNotes().empty());

    // The note-offs come first, channel 1 first, then CC64 and CC123 pairs channel by channel.
    auto it = h.lastOutputMidi.cbegin();
    EXPECT_TRUE ((*it).getMessage().isNoteOff());
    EXPECT_EQ ((*it).getMessage().getChannel(), 1);
}

TEST (AudioCallbackPanic, ResetsBendAndWheelButKeepsVelocities)
{
    H h;
    h.run ({ H::on (60, 90), juce::MidiMessage::pitchWheel (1, 0x3fff), H::cc (1, 77) });
    // The wheel message holds 0x3fff = 16383, and taking off the centre of 8192 leaves 8191.
    ASSERT_EQ (h.processor->noteSummary.pitchBend.load(), 8191);
    h.processor->panicRequested = true;
    h.run();
    EXPECT_EQ (h.processor->noteSummary.pitchBend.load(), 0);
    EXPECT_EQ (h.processor->noteSummary.modWheel.load(), 0);
    // The velocity is a memory of the last press, not a sounding state, so a panic leaves it
    // alone.
    EXPECT_EQ (h.processor->getLastVelocity (60), 90);
}

TEST (NoteSummary, NoteRulesIgnoreChannelsAndTreatVelocityZeroAsOff)
{
    H h;
    // The test compares differences, so the counter's starting value does not matter.
    const auto counterBefore = h.processor->noteOnCounter.load();
    // The same key on two channels counts as two note-ons but one held key, and the later
    // velocity, 90, replaces 80.
    h.run ({ H::on (60, 80, 1), H::on (60, 90, 2) });
    EXPECT_EQ (h.processor->noteOnCounter.load() - counterBefore, 2u);
    EXPECT_EQ (h.processor->getLastVelocity (60), 90);
    EXPECT_EQ (h.processor->heldKeyCount.load(), 1);

    // One note-off (as a note-on with velocity 0) releases the note whatever the channel.
    h.run ({ juce::MidiMessage::noteOn (3, 60, (juce::uint8) 0) });
    EXPECT_TRUE (h.processor->getHeldNotes().empty());
    // The velocity 0 message must neither overwrite the remembered 90 nor raise the note-on
    // counter.
    EXPECT_EQ (h.processor->getLastVelocity (60), 90);
    EXPECT_EQ (h.processor->noteOnCounter.load() - counterBefore, 2u);
    EXPECT_EQ (h.processor->heldKeyCount.load(), 0);
}

TEST (NoteSummary, LastVelocityOutOfRangeAndUnplayed)
{
    H h;
    // Numbers outside 0 to 127 answer 100, whereas a valid note that was never played answers 0.
    EXPECT_EQ (h.processor->getLastVelocity (128), 100);
    EXPECT_EQ (h.processor->getLastVelocity (-1), 100);
    EXPECT_EQ (h.processor->getLastVelocity (61), 0);
}

TEST (NoteSummary, PitchBendBytesMapToSignedRange)
{
    struct Case
    {
        juce::uint8 lsb, msb;
        int expected;
    };
    // The value is msb * 128 + lsb - 8192. For 0x40 and 0x00 that is 8192 - 8192 = 0, and the two
    // extremes give 8191 and -8192.
    for (auto c : { Case { 0x00, 0x40, 0 }, Case { 0x7f, 0x7f, 8191 }, Case { 0x00, 0x00, -8192 } })
    {
        // A new harness for each case, so no bend is carried over from the one before.
        H h;
        // On the wire the low seven bits come before the high seven.
        const juce::uint8 bytes[] = { 0xe0, c.lsb, c.msb };
        h.run ({ juce::MidiMessage (bytes, 3) });
        EXPECT_EQ (h.processor->noteSummary.pitchBend.load(), c.expected) << int (c.lsb) << "," << int (c.msb);
    }
}

TEST (NoteSummary, WheelAndResetAllControllers)
{
    H h;
    // Wheel, bend and the reset below use channels 5, 2 and 9: the summary keeps one value for all
    // channels, so a reset on any of these clears both.
    h.run ({ H::cc (1, 64, 5), juce::MidiMessage::pitchWheel (2, 100) });
    EXPECT_EQ (h.processor->noteSummary.modWheel.load(), 64);
    EXPECT_EQ (h.processor->noteSummary.pitchBend.load(), 100 - 8192);
    h.run ({ H::cc (121, 0, 9) });
    EXPECT_EQ (h.processor->noteSummary.modWheel.load(), 0);
    EXPECT_EQ (h.processor->noteSummary.pitchBend.load(), 0);
}

TEST (SustainEmulation, PedalKeepsReleasedNoteSoundingAndOnTheKeyboardState)
{
    H h;
    h.processor->sustainEnabled = true;
    h.run ({ H::cc (64, 127) });
    h.midi.clear();
    // The events are placed by hand, so that press and release fall inside one block, at samples 0
    // and 100.
    h.midi.addEvent (H::on (60), 0);
    h.midi.addEvent (H::off (60), 100);
    h.buffer.clear();
    h.processor->processBlock (h.buffer, h.midi);

    // The key is up, yet the note counts as sounding because the pedal went down a block earlier.
    EXPECT_EQ (h.processor->getSoundingNotes(), notes ({ 60 }));
    EXPECT_TRUE (h.processor->getHeldNotes().empty());
    EXPECT_TRUE (h.processor->noteSummary.pedalDown.load());
    // The mask 0xffff asks about all 16 channels at once.
    EXPECT_TRUE (h.processor->keyboardState.isNoteOnForChannels (0xffff, 60));

    // Lifting the pedal lets go of the note it was keeping, with no further note-off from the
    // player.
    h.run ({ H::cc (64, 0) });
    EXPECT_TRUE (h.processor->getSoundingNotes().empty());
    EXPECT_FALSE (h.processor->noteSummary.pedalDown.load());
    EXPECT_FALSE (h.processor->keyboardState.isNoteOnForChannels (0xffff, 60));
}

TEST (SustainEmulation, OffMeansReleasedNotesStopWhateverThePedalDoes)
{
    H h;
    // With the emulation off, the same pedal message must not keep the note after its release.
    h.processor->sustainEnabled = false;
    h.run ({ H::cc (64, 127), H::on (60) });
    h.run ({ H::off (60) });
    EXPECT_TRUE (h.processor->getSoundingNotes().empty());
    EXPECT_TRUE (h.processor->getHeldNotes().empty());
    EXPECT_FALSE (h.processor->keyboardState.isNoteOnForChannels (0xffff, 60));
}

TEST (SilentInputs, NotesAreShownButNotSounded)
{
    H h;
    // Delivered the way a MIDI input calls back, with a time stamp in seconds: the millisecond
    // counter times 0.001.
    h.processor->silentInputs.handleIncomingMidiMessage (
        nullptr, H::on (64).withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
    h.run();
    // The note still reaches the held notes and the keyboard state, so the display follows a
    // silent input.
    EXPECT_EQ (h.processor->getHeldNotes(), notes ({ 64 }));
    EXPECT_TRUE (h.processor->keyboardState.isNoteOnForChannels (0xffff, 64));
    EXPECT_EQ (h.peak(), 0.0f) << "a silent input must not reach the instrument";
}

TEST (LessonPartner, NoteOffIsDeferredWhileTheLocalPlayerHoldsTheNote)
{
    H h;
    auto* partner = defaultPerformerTrack();
    // The track is fetched from outside the harness, so notes left in it could carry over between
    // tests; it is cleared here and again at the end.
    partner->clearNotes();
    h.processor->hearLessonPartner = true;

    // The local player must hold the key before the partner plays it, or the partner's release
    // would have nothing to wait for.
    h.run ({ H::on (67) });
    partner->setNote (67, 100, true);
    h.run();
    EXPECT_TRUE (h.processor->partnerSent[67]);

    partner->setNote (67, 0, false);
    h.run();
    // Sending the note-off now would cut the note under the player's finger. It is remembered
    // instead, and the partner stays active until it is settled.
    EXPECT_TRUE (h.processor->partnerDeferredOff[67]);
    EXPECT_TRUE (h.processor->partnerActive);

    // The player's own release ends the wait, and the deferred entry is cleared in the same block.
    h.run ({ H::off (67) });
    EXPECT_FALSE (h.processor->partnerDeferredOff[67]);
    EXPECT_FALSE (h.processor->partnerActive);
    partner->clearNotes();
}

TEST (LessonPartner, SwitchingOffReleasesSoundingPartnerNotes)
{
    H h;
    auto* partner = defaultPerformerTrack();
    partner->clearNotes();
    h.processor->hearLessonPartner = true;
    partner->setNote (72, 90, true);
    h.run();
    // No local key is down, so this sound can come from the partner's note alone.
    ASSERT_GT (h.peak(), 0.0f);

    // The track still has note 72 down; switching the feature off must release it without a
    // note-off from the partner.
    h.processor->hearLessonPartner = false;
    h.run();
    EXPECT_FALSE (h.processor->partnerSent[72]);
    EXPECT_FALSE (h.processor->partnerActive);
    partner->clearNotes();
}

TEST (PerformanceLog, RecordsBlockEventsWithTheLogClock)
{
    H h;
    h.processor->performanceRecorder.recording = true;
    h.midi.clear();
    h.midi.addEvent (H::on (60, 70), 10);
    h.processor->processBlock (h.buffer, h.midi);
    h.midi.clear();
    h.midi.addEvent (H::off (60), 5);
    h.processor->processBlock (h.buffer, h.midi);

    MidiPerformanceRecorder::LoggedEvent e;
    ASSERT_TRUE (h.processor->performanceRecorder.popEvent (e));
    // The log clock starts at 0 with the first block, so the event's offset of 10 is also its
    // logged time.
    EXPECT_EQ (e.sampleTime, 10);
    EXPECT_EQ (e.data[0], 0x90);
    EXPECT_EQ (e.size, 3);
    ASSERT_TRUE (h.processor->performanceRecorder.popEvent (e));
    // The second event lies 5 samples into the second block, so the length of the first is added.
    EXPECT_EQ (e.sampleTime, h.blockSize + 5);
    EXPECT_FALSE (h.processor->performanceRecorder.popEvent (e));
}

TEST (PerformanceLog, FullRingDropsEventsAndKeepsOneSlotFree)
{
    MidiPerformanceRecorder recorder;
    recorder.recording = true; // the ring is fed without a take's drain timer
    const uint8_t noteOn[] { 0x90, 60, 100 };
    // Pushes 10 events more than the ring has slots, with nothing reading meanwhile.
    for (int i = 0; i < MidiPerformanceRecorder::capacity + 10; ++i)
        recorder.pushEvent (i, noteOn, 3);
    int written = 0;
    MidiPerformanceRecorder::LoggedEvent e;
    while (recorder.popEvent (e))
        ++written;
    // Of capacity + 10 events, capacity - 1 can be read back, so 11 were dropped and the overflow
    // did not wrap over the stored ones.
    EXPECT_EQ (written, MidiPerformanceRecorder::capacity - 1);
}

TEST (AudioCallback, SynthAudioReachesTheAnalysisTap)
{
    H h;
    // Started before the note, so that recordRing has frames to show at the end.
    h.processor->startClipHistory();
    h.run ({ H::on (69, 127) });
    EXPECT_GT (h.peak(), 0.05f);

    std::vector<float> left (512), right (512);
    // Returns false while nothing has been written to the tap, so this also shows that the
    // callback fed it.
    ASSERT_TRUE (h.processor->analysisTap.readLatest (left.data(), right.data(), 512));
    float peak = 0;
    for (int i = 0; i < 512; ++i)
        peak = std::max (peak, std::abs (left[(size_t) i]));
    // The tap must hold the output at its final level: a gain applied after it would separate the
    // two peaks.
    EXPECT_NEAR (peak, h.peak(), 1.0e-6f);
    EXPECT_EQ (left, right);
    EXPECT_GT (h.processor->recordRing.getTotalFrames(), 0);
}

TEST (AudioCallback, NoInstrumentOrHardwareOutWithoutPortIsSilent)
{
    // Both sources must stay silent under a loud note.
    for (int source : { 2, 7 })
    {
        H h;
        h.processor->soundSource = source;
        h.run ({ H::on (60, 127) });
        EXPECT_EQ (h.peak(), 0.0f) << "soundSource " << source;
        // Note tracking does not depend on the sound source, so the key still shows as held.
        EXPECT_EQ (h.processor->getHeldNotes(), notes ({ 60 }));
    }
}
