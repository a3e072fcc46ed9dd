#pragma once

#include "midi/MidiPorts.h"

#include <atomic>
#include <memory>
#include <vector>

/** MIDI inputs that are only visualised: the processor opens them itself (they stay disabled in
    the device manager), collects their messages with time stamps and hands them to the audio
    callback block by block, which records them in the note state but never sounds them.

    Inputs are opened and closed on the message thread only; device threads add messages to the
    collector (its own lock) and the audio thread drains it. */
class SilentMidiInputs : public juce::MidiInputCallback
{
public:
    SilentMidiInputs();
    explicit SilentMidiInputs (MidiPorts& ports);
    ~SilentMidiInputs() override;

    /** Keeps open exactly the wanted devices that open: closes every input not wanted (by
        identifier), then opens and starts the wanted ones not open yet, skipping empty
        identifiers and devices that fail to open. True when anything was closed or opened. */
    bool sync (const juce::Array<juce::MidiDeviceInfo>& wanted);

    bool isOpen (const juce::String& identifier) const;
    int getNumOpen() const { return (int) inputs.size(); }

    /** Stops every input, then deletes them all. */
    void closeAll();

    void prepare (double sampleRate);
    void release();

    /** Audio thread: moves this block's messages into the buffer. Nothing before prepare() or for
        an empty block (the queue is kept), and nothing while no message was queued. */
    void drain (juce::MidiBuffer& destination, int numSamples);

    /** Device threads: every message kind on every channel is queued while prepared. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    juce::MidiMessageCollector& getCollector() { return collector; }

private:
    MidiPorts& ports;
    std::vector<std::unique_ptr<MidiInputPort>> inputs;
    juce::MidiMessageCollector collector;
    std::atomic<bool> prepared { false };
    /** Raised by the device threads after they queue a message, taken by the audio thread: a
        block with nothing queued leaves the collector's lock alone. */
    std::atomic<bool> queued { false };

    JUCE_DECLARE_NON_COPYABLE (SilentMidiInputs)
};
