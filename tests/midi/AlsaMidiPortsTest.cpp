// The real ports on this machine, which has no ALSA sequencer: everything lists nothing, opens
// nothing, says why once, and the objects built on the ports carry on.

#include "engine/Log.h"
#include "midi/AlsaMidiPorts.h"
#include "midi/HardwareMidiOut.h"
#include "midi/SilentMidiInputs.h"
#include "midi/WidgetMidiInput.h"

#include <gtest/gtest.h>

namespace
{
// Opening an input requires a callback. With no port to open, this one has nothing to do.
struct NullCallback : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

TEST (AlsaMidiPorts, WithoutASequencerListsAndOpensNothingAndLogsOnce)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    // Logging starts before the first call on the ports, so that their message lands in the file
    // read at the end.
    initLoggingOnce();
    AlsaMidiPorts ports;
    EXPECT_FALSE (AlsaMidiPorts::sequencerAvailable());
    NullCallback callback;
    // Repeated because each of these calls meets the missing sequencer, yet the log may mention it
    // only once.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (ports.getInputs().isEmpty());
        EXPECT_TRUE (ports.getOutputs().isEmpty());
        EXPECT_EQ (ports.openInput ("hw:0", callback), nullptr);
        EXPECT_EQ (ports.openOutput ("hw:0"), nullptr);
        EXPECT_EQ (ports.openOutput ({}), nullptr);
    }
    EXPECT_FALSE (ports.hasDeviceManager());
    EXPECT_FALSE (ports.isInputEnabled ("hw:0"));
    ports.setInputEnabled ("hw:0", true); // no device manager: nothing to change
    ports.clearDefaultOutput();
    EXPECT_TRUE (ports.getDefaultOutput().identifier.isEmpty());

    // The objects built on the system's ports.
    EXPECT_NE (dynamic_cast<AlsaMidiPorts*> (&MidiPorts::current()), nullptr);
    {
        HardwareMidiOut out;
        out.selectDevice ("hw:0", "Some Synth");
        // Called by hand in place of a timer tick: the check for the chosen device must cope with
        // finding none. Queueing, draining and releasing must then work without a port as well.
        out.timerCallback();
        EXPECT_FALSE (out.isOpen());
        out.queueMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        out.drain();
        out.release();

        SilentMidiInputs silent;
        EXPECT_FALSE (silent.sync ({ juce::MidiDeviceInfo ("Keys", "hw:1") }));

        WidgetMidiInput input;
        input.setSource ("hw:1", "Keys");
        input.timerCallback();
        EXPECT_FALSE (input.isConnected());
    }

    const auto log = logFile().loadFileAsString();
    const juce::String line = "MIDI: no ALSA sequencer on this machine (";
    EXPECT_EQ (log.indexOf (line), log.lastIndexOf (line)) << "logged once per process";
    // The comparison above also holds when the line is absent, since both searches then give -1.
    // This check rules that out.
    ASSERT_GE (log.indexOf (line), 0) << log;
    // Only the end of the line is compared, because the reason in the brackets depends on the
    // system.
    EXPECT_TRUE (log.fromFirstOccurrenceOf (line, false, false).upToFirstOccurrenceOf ("\n", false, false)
                     .contains (") -- MIDI ports are unavailable"));
}

TEST (AlsaMidiPorts, TheDeviceManagerSideSteersAStandaloneManager)
{
    AlsaMidiPorts ports;
    // Never initialised, so no audio device is opened; it only serves as the target of the enable
    // calls.
    juce::AudioDeviceManager manager;
    ports.setDeviceManager (&manager);
    EXPECT_TRUE (ports.hasDeviceManager());
    ports.setInputEnabled ("hw:5", true);
    EXPECT_FALSE (ports.isInputEnabled ("hw:5")) << "the manager cannot open a device that is not there";
    ports.setInputEnabled ("hw:5", false);
    EXPECT_FALSE (ports.isInputEnabled ("hw:5"));
    EXPECT_TRUE (ports.getDefaultOutput().identifier.isEmpty());
    ports.clearDefaultOutput();
    // The manager was handed over by address and is destroyed before the ports, being declared
    // later, so it is detached first.
    ports.setDeviceManager (nullptr);
    EXPECT_FALSE (ports.hasDeviceManager());
}
} // namespace
