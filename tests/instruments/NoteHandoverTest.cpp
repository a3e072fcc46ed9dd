#include "instruments/NoteHandover.h"

#include <gtest/gtest.h>

TEST (NoteHandover, EachNoteOffReachesTheInstrumentThatHoldsItsNote)
{
    using I = NoteHandover::Instrument;
    const auto on = [] (int note, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); };
    const auto off = [] (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0); };
    struct Step
    {
        juce::MidiMessage message;
        I takesNewNotes;
        bool toSynth, toSampled;
        const char* what;
    };
    // One session, in order: each step depends on the notes the steps before it left held.
    const Step steps[] = {
        { on (60), I::synth, true, false, "a note before the switch starts on the synthesiser" },
        { on (64), I::sampled, false, true, "a note after the switch starts on the sampled instrument" },
        { off (60), I::sampled, true, false, "the first note's off follows it to the synthesiser" },
        { juce::MidiMessage::controllerEvent (1, 64, 127), I::sampled, true, true, "the pedal reaches both" },
        { off (64), I::synth, false, true, "after switching back, the second note's off still finds it" },
        { off (64), I::synth, true, true, "a note-off that nobody holds goes to both" },
        { on (62, 2), I::sampled, false, true, "channel 2" },
        { off (62, 1), I::synth, true, true, "the same key on another channel is another note" },
        { juce::MidiMessage::noteOn (2, 62, (juce::uint8) 0), I::synth, false, true, "a note-on of velocity 0 is a note-off" },
        { on (70), I::synth, true, false, "a key struck on the synthesiser..." },
        { on (70), I::sampled, false, true, "...and again after the switch..." },
        { off (70), I::sampled, true, true, "...is let go on both" },
        { on (72), I::sampled, false, true, "a note before an all-notes-off" },
        { juce::MidiMessage::allNotesOff (1), I::synth, true, true, "all-notes-off reaches both" },
        { off (72), I::synth, true, true, "and leaves nothing held" },
        { juce::MidiMessage::pitchWheel (1, 9000), I::sampled, true, true, "the pitch wheel reaches both" },
    };

    NoteHandover handover;
    handover.prepare (1024);
    for (const auto& step : steps)
    {
        juce::MidiBuffer block;
        block.addEvent (step.message, 7);
        handover.split (block, step.takesNewNotes);
        EXPECT_EQ (handover.synthMidi.getNumEvents(), step.toSynth ? 1 : 0) << step.what;
        EXPECT_EQ (handover.sampledMidi.getNumEvents(), step.toSampled ? 1 : 0) << step.what;
        for (const auto* buffer : { &handover.synthMidi, &handover.sampledMidi })
            for (const auto event : *buffer)
            {
                EXPECT_EQ (event.samplePosition, 7) << step.what;
                EXPECT_EQ (event.getMessage().getRawDataSize(), step.message.getRawDataSize()) << step.what;
            }
    }
}
