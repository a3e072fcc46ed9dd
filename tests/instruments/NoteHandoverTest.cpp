/*
 * Feeds a handover blocks of MIDI, each with the instrument that takes new notes, and checks which
 * of its four output buffers the events land in. The first test walks one handover through a fixed
 * session and looks only at sample 7, where it puts each event. The second looks at sample 0
 * instead, where an instrument chosen again is given the controllers that changed while it was not
 * listening. In both, prepare comes before the first split, and the buffers are read before the
 * next split.
 */
#include "instruments/NoteHandover.h"

#include <gtest/gtest.h>

TEST (NoteHandover, EachNoteOffReachesTheInstrumentThatHoldsItsNote)
{
    using I = NoteHandover::Instrument;
    // The velocity must not be 0 here: such a note-on counts as a note-off, which has a step of
    // its own below.
    const auto on = [] (int note, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); };
    const auto off = [] (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0); };
    struct Step
    {
        juce::MidiMessage message;
        // Passed to split along with the message; a change from one row to the next is how the
        // session switches instruments.
        I takesNewNotes;
        int to; // bits of I: where the event must go, and nowhere else
        const char* what;
    };
    // The enumerators are used directly as bits, so `S | P` names two buffers only while each of
    // them is a distinct power of two. A step that expects no delivery at all has 0.
    constexpr int S = (int) I::synth, P = (int) I::sampled, E = (int) I::external, H = (int) I::hardware;
    // One session, in order: each step depends on the notes the steps before it left held.
    const Step steps[] = {
        { on (60), I::synth, S, "a note before the switch starts on the synthesiser" },
        { on (64), I::sampled, P, "a note after the switch starts on the sampled instrument" },
        { off (60), I::sampled, S, "the first note's off follows it to the synthesiser" },
        { juce::MidiMessage::controllerEvent (1, 64, 127), I::sampled, S | P, "the pedal reaches both" },
        { off (64), I::synth, P, "after switching back, the second note's off still finds it" },
        { off (64), I::synth, S | P, "a note-off that nobody holds goes to both" },
        { on (62, 2), I::sampled, P, "channel 2" },
        { off (62, 1), I::synth, S | P, "the same key on another channel is another note" },
        { juce::MidiMessage::noteOn (2, 62, (juce::uint8) 0), I::synth, P, "a note-on of velocity 0 is a note-off" },
        { on (70), I::synth, S, "a key struck on the synthesiser..." },
        { on (70), I::sampled, P, "...and again after the switch..." },
        { off (70), I::sampled, S | P, "...is let go on both" },
        { on (72), I::sampled, P, "a note before an all-notes-off" },
        { juce::MidiMessage::allNotesOff (1), I::synth, S | P, "all-notes-off reaches both" },
        { off (72), I::synth, S | P, "and leaves nothing held" },
        { juce::MidiMessage::pitchWheel (1, 9000), I::sampled, S | P, "the pitch wheel reaches both" },
        { juce::MidiMessage::controllerEvent (1, 64, 0), I::synth, S | P, "the pedal goes up on both" },
        { on (60), I::synth, S, "a note on the synthesiser" },
        { juce::MidiMessage::controllerEvent (1, 64, 127), I::external, E | S,
          "after a switch to the hosted plug-in the pedal reaches it, and the synthesiser that holds a note" },
        { off (60), I::external, S, "the note-off follows its note" },
        { juce::MidiMessage::controllerEvent (1, 1, 64), I::external, E | S, "the synthesiser's pedal is down: it still listens" },
        { juce::MidiMessage::controllerEvent (1, 64, 0), I::hardware, H | E | S, "the pedal goes up wherever it went down" },
        { juce::MidiMessage::controllerEvent (1, 1, 0), I::hardware, H, "then only the chosen source listens" },
        { on (62), I::hardware, H, "a note on the outboard synthesiser" },
        { off (62), I::synth, H, "after a switch back, its note-off still goes out" },
        { off (62), I::none, 0, "a note-off with no source and nothing engaged goes nowhere" },
        { juce::MidiMessage::controllerEvent (1, 64, 127), I::external, E, "the pedal goes down on the hosted plug-in" },
        { juce::MidiMessage::controllerEvent (2, 66, 127), I::external, E, "and the sostenuto on channel 2" },
        { juce::MidiMessage::allSoundOff (1), I::synth, S | P | E, "all-sound-off reaches the plug-in whose pedals are down" },
        { juce::MidiMessage::controllerEvent (1, 1, 10), I::synth, S | P | E, "its sostenuto on channel 2 is still down: it listens" },
        { juce::MidiMessage::allNotesOff (2), I::synth, S | P | E, "all-notes-off on channel 2 reaches it too" },
        { juce::MidiMessage::controllerEvent (1, 1, 0), I::synth, S | P, "silenced, its pedals no longer keep it engaged" },
    };

    // Shared by all the steps, because the held notes and pedals must carry over from one split to
    // the next. A new handover for each step would turn the note-offs into ones that nobody holds.
    NoteHandover handover;
    handover.prepare (1024);
    // The block's own event is at sample 7; an instrument chosen again is first brought up to
    // date at sample 0 (its own test below).
    const auto atSeven = [] (const juce::MidiBuffer& buffer)
    {
        // A count rather than a flag, so an event delivered twice to the same buffer gives 2 and
        // fails too.
        int n = 0;
        for (const auto event : buffer)
            n += event.samplePosition == 7 ? 1 : 0;
        return n;
    };
    for (const auto& step : steps)
    {
        juce::MidiBuffer block;
        block.addEvent (step.message, 7);
        handover.split (block, step.takesNewNotes);
        // Each buffer is checked for presence and for absence: with `S | P`, the synth and sampled
        // buffers must each hold one event at sample 7 and the external and hardware buffers none.
        EXPECT_EQ (atSeven (handover.synthMidi), (step.to & S) != 0 ? 1 : 0) << step.what;
        EXPECT_EQ (atSeven (handover.sampledMidi), (step.to & P) != 0 ? 1 : 0) << step.what;
        EXPECT_EQ (atSeven (handover.externalMidi), (step.to & E) != 0 ? 1 : 0) << step.what;
        EXPECT_EQ (atSeven (handover.hardwareMidi), (step.to & H) != 0 ? 1 : 0) << step.what;
        // The counts above say only that something arrived; this pass checks that it is the
        // message that was sent.
        for (const auto* buffer : { &handover.synthMidi, &handover.sampledMidi, &handover.externalMidi, &handover.hardwareMidi })
            for (const auto event : *buffer)
            {
                if (event.samplePosition == 7)
                {
                    // The descriptions are compared as text, so a failure prints both messages in
                    // readable form. JUCE describes a note-on of velocity 0 as a note-off, so
                    // either form would pass for that step.
                    EXPECT_EQ (event.getMessage().getDescription(), step.message.getDescription()) << step.what;
                }
            }
    }
}

TEST (NoteHandover, AnInstrumentChosenAgainIsFirstGivenTheControlsAsTheyStand)
{
    using I = NoteHandover::Instrument;
    NoteHandover handover;
    handover.prepare (1024);
    // The block's own events go in at sample 5, which leaves sample 0 to the catch-up events
    // alone. An empty list still calls split, so a switch can be tested with no event in the
    // block.
    const auto send = [&] (std::initializer_list<juce::MidiMessage> messages, I takes)
    {
        juce::MidiBuffer block;
        for (const auto& m : messages)
            block.addEvent (m, 5);
        handover.split (block, takes);
    };
    /** The events a buffer got before the block's own, as "controller=value" ("bend=..."). */
    const auto caughtUp = [] (const juce::MidiBuffer& buffer)
    {
        juce::StringArray texts;
        for (const auto event : buffer)
        {
            if (event.samplePosition != 0)
                continue;
            const auto m = event.getMessage();
            // A bend is written without its channel, and anything else is read as a controller, so
            // controller 7 at 60 on channel 1 becomes "1:7=60".
            texts.add (m.isPitchWheel() ? "bend=" + juce::String (m.getPitchWheelValue())
                                        : juce::String (m.getChannel()) + ":" + juce::String (m.getControllerNumber()) + "="
                                              + juce::String (m.getControllerValue()));
        }
        // Joined in buffer order, so the expected strings fix the order of the events as well as
        // their values.
        return texts.joinIntoString (" ");
    };
    // The channel comes last here so that it can default to 1; controllerEvent takes it first.
    const auto cc = [] (int number, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, number, value); };

    // Sets the state the sampled instrument knows: controller 1 at 40, controller 7 at 100 and the
    // bend at its centre, 8192.
    send ({ cc (1, 40), cc (7, 100), juce::MidiMessage::pitchWheel (1, 8192) }, I::sampled);
    // The hosted plug-in is chosen; the sampled instrument holds nothing and hears none of this.
    send ({ cc (1, 127), cc (7, 60), cc (11, 90, 2), cc (74, 30), cc (64, 127), juce::MidiMessage::pitchWheel (1, 16383),
            cc (0, 3), cc (32, 1), cc (101, 0), cc (100, 0), cc (6, 12) },
          I::external);
    send ({ cc (1, 40), juce::MidiMessage::pitchWheel (1, 8192) }, I::external); // back where the sampled instrument left them
    EXPECT_TRUE (caughtUp (handover.externalMidi).isEmpty()) << "the chosen source heard everything";

    send ({}, I::sampled);
    // Controller 7 went from 100 to 60 and is sent; controller 1 went from 40 to 127 and back to
    // 40 and is not. The events come by channel and then by controller number, not in the order
    // they were played. The synthesiser's buffer gets the same list, although the sampled
    // instrument is the one chosen.
    for (const auto* buffer : { &handover.sampledMidi, &handover.synthMidi })
        EXPECT_EQ (caughtUp (*buffer), "1:7=60 1:64=127 1:74=30 2:11=90")
            << "what changed meanwhile, not bank select, data entry or the parameter numbers; the wheels stand where they were";
    EXPECT_TRUE (handover.isEngaged (I::sampled)) << "the pedal it was given keeps it engaged";
    EXPECT_TRUE (caughtUp (handover.externalMidi).isEmpty());

    send ({}, I::sampled);
    EXPECT_TRUE (caughtUp (handover.sampledMidi).isEmpty()) << "once is enough";

    // With the pedal up the plug-in is no longer engaged, so the reset in the next block passes it
    // by. It is left with controller 1 at 40 and the bend at 0.
    send ({ juce::MidiMessage::pitchWheel (1, 0), cc (64, 0) }, I::sampled); // the plug-in's pedal is down: it hears both
    send ({ cc (121, 0) }, I::sampled); // reset all controllers: the wheels centred, the pedals up
    send ({}, I::external);
    // The reset took controller 1 from 40 to 0 and the bend from 0 to 8192, and these are the two
    // differences sent. The pedal was already up for the plug-in, and controllers 7 and 74 keep
    // their values through a reset.
    EXPECT_EQ (caughtUp (handover.externalMidi), "1:1=0 bend=8192") << "the plug-in missed the reset";
}
