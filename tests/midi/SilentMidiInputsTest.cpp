/*
 * Drives a set of MIDI inputs whose notes are meant to be seen and not heard, using fake ports so
 * no hardware is needed. The sync tests pass lists of wanted devices and compare the ports left
 * open after each call, including what closing and destruction leave behind. The queue test acts
 * as both threads in turn: it pushes messages through the device callback and takes them out with
 * drain, which delivers only between prepare and release. The last test runs the whole path, from
 * a device thread through the processor to the held notes and keyboard state, and measures the
 * output for sound.
 */
#include "engine/ProcessorFixture.h"
#include "midi/SilentMidiInputs.h"
#include "support/FakeMidiPorts.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using harmolux::test::FakeMidiPorts;

juce::Array<juce::MidiDeviceInfo> devices (std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::Array<juce::MidiDeviceInfo> result;
    for (const auto& [name, id] : list)
        result.add ({ name, id });
    return result;
}

// Stamps a copy with the high-resolution counter converted from milliseconds to seconds, so a
// counter of 2500 ms becomes 2.5.
juce::MidiMessage stamped (const juce::MidiMessage& m)
{
    return m.withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

TEST (SilentMidiInputsSync, OpensClosesAndReportsChanges)
{
    FakeMidiPorts ports;
    ports.plugInput ("A", "a");
    ports.plugInput ("B", "b");
    ports.plugInput ("C", "c");
    ports.plugInput ("Stubborn", "s");
    ports.refuseToOpen ("s");
    SilentMidiInputs silent (ports);

    struct Step
    {
        const char* what;
        juce::Array<juce::MidiDeviceInfo> wanted;
        bool changed;
        juce::StringArray open;
    };
    // The rows run in order on one object, so each expected result depends on what the rows before
    // it left open. In the sixth, a and b are open and c and a are wanted: b closes, c opens and a
    // stays, which counts as a change with two inputs open.
    const Step steps[] = {
        { "nothing wanted, nothing open", {}, false, {} },
        { "opens two", devices ({ { "A", "a" }, { "B", "b" } }), true, { "a", "b" } },
        { "the same list again", devices ({ { "A", "a" }, { "B", "b" } }), false, { "a", "b" } },
        { "empty identifier never opens; a refusing device is skipped",
          devices ({ { "A", "a" }, { "B", "b" }, { "Nameless", "" }, { "Stubborn", "s" } }), false, { "a", "b" } },
        { "an unplugged wanted device is skipped", devices ({ { "A", "a" }, { "B", "b" }, { "Gone", "g" } }), false, { "a", "b" } },
        { "closes one, opens one, order kept", devices ({ { "C", "c" }, { "A", "a" } }), true, { "a", "c" } },
        { "empty list closes everything", {}, true, {} },
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ (silent.sync (step.wanted), step.changed) << step.what;
        // The count and the check of each identifier belong together: with equal sizes and every
        // expected identifier open, no extra input can be open unnoticed.
        EXPECT_EQ (silent.getNumOpen(), step.open.size()) << step.what;
        for (const auto& id : step.open)
        {
            EXPECT_TRUE (silent.isOpen (id)) << step.what << " " << id;
            EXPECT_EQ (ports.startedInputCount (id), 1) << "opened inputs are started: " << step.what;
        }
    }
    EXPECT_FALSE (silent.isOpen ("s"));
    EXPECT_EQ (ports.openPortCount(), 0);
}

TEST (SilentMidiInputsSync, CloseAllAndTheDestructorStopAndDeleteEverything)
{
    FakeMidiPorts ports;
    ports.plugInput ("A", "a");
    ports.plugInput ("B", "b");
    {
        SilentMidiInputs silent (ports);
        silent.sync (devices ({ { "A", "a" }, { "B", "b" } }));
        silent.closeAll();
        EXPECT_EQ (silent.getNumOpen(), 0);
        EXPECT_EQ (ports.openPortCount(), 0);
        // Leaves one input open on purpose, so the end of this scope gives the destructor
        // something to close.
        EXPECT_TRUE (silent.sync (devices ({ { "A", "a" } }))) << "a later reconciliation opens them again";
    }
    EXPECT_EQ (ports.openPortCount(), 0);
}

TEST (SilentMidiInputsQueue, DropsBeforePrepareAndKeepsTheQueueForAnEmptyBlock)
{
    FakeMidiPorts ports;
    SilentMidiInputs silent (ports);
    juce::MidiBuffer out;

    silent.handleIncomingMidiMessage (nullptr, stamped (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    silent.prepare (48000.0);
    silent.drain (out, 512);
    EXPECT_TRUE (out.isEmpty()) << "arrived before prepare";

    silent.handleIncomingMidiMessage (nullptr, stamped (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100)));
    silent.handleIncomingMidiMessage (nullptr, stamped (juce::MidiMessage::createSysExMessage ("\x7d\x01", 2)));
    // A block of zero samples must not use up the queue. Both messages have to wait here and come
    // out in the next drain.
    silent.drain (out, 0);
    EXPECT_TRUE (out.isEmpty());
    silent.drain (out, 512);
    ASSERT_EQ (out.getNumEvents(), 2) << "every message kind passes";
    EXPECT_EQ ((*out.begin()).getMessage().getNoteNumber(), 62);

    silent.release();
    // Removes the two events of the earlier drain, which would otherwise hide whether this one
    // added anything.
    out.clear();
    silent.handleIncomingMidiMessage (nullptr, stamped (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)));
    silent.drain (out, 512);
    EXPECT_TRUE (out.isEmpty()) << "released: dropped";
}

// A fake device thread plays while the audio callback runs: the notes reach the note summary and
// the keyboard state, and the instrument never sounds.
TEST (SilentMidiInputsProcessor, DeviceThreadNotesAreShownNeverSounded)
{
    FakeMidiPorts ports;
    ports.plugInput ("Quiet Keys", "q1");
    // Declared before the harness, so it is destroyed after it and the fake ports stay in place
    // for the processor's whole life.
    ScopedMidiPorts scoped (ports);
    harmolux::test::ProcessorHarness h;
    ASSERT_TRUE (h.processor->silentInputs.sync (devices ({ { "Quiet Keys", "q1" } })));

    ports.deliverFromDeviceThread ("q1", { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110),
                                           juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100),
                                           juce::MidiMessage::noteOn (3, 67, (juce::uint8) 90) }, 2);
    float peak = 0.0f;
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    // Waits for a result that another thread brings about, but gives up after three seconds. A
    // timeout is not reported here; the held-notes check further down fails instead.
    while (h.processor->getHeldNotes() != std::vector<int> { 60, 64, 67 } && juce::Time::getMillisecondCounter() < deadline)
    {
        h.run();
        peak = juce::jmax (peak, h.peak());
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ports.joinDeviceThreads();
    // With the device thread finished, a few more blocks take in anything still queued and give a
    // late sound the chance to show in the peak.
    for (int i = 0; i < 4; ++i)
    {
        h.run();
        peak = juce::jmax (peak, h.peak());
    }

    EXPECT_EQ (h.processor->getHeldNotes(), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (h.processor->getLastVelocity (60), 110);
    // The mask 0xffff covers all 16 channels, so the note is found although it arrived on channel
    // 2.
    EXPECT_TRUE (h.processor->keyboardState.isNoteOnForChannels (0xffff, 64));
    EXPECT_EQ (peak, 0.0f) << "a silent input must never reach the synthesiser";
}
} // namespace
