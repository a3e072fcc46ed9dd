#pragma once

#include "midi/MidiPorts.h"

#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace harmolux::test
{
/** MIDI ports without hardware. Devices are plugged and unplugged by the test (an unplugged
    device's open ports go dead: inputs deliver nothing, outputs send nothing, as with a real
    cable pulled); a device can come back under a new identifier with the same name, or refuse to
    open. Input messages are delivered on the caller's thread or on a device thread of the fake's
    own, time-stamped like JUCE's; everything sent to outputs is recorded in order. */
class FakeMidiPorts final : public MidiPorts
{
public:
    struct Sent
    {
        juce::String identifier;
        juce::MidiMessage message;
        bool immediately = false;     // sendMessageNow; else from a block at its start time
        double startMs = 0.0;         // the block's start time (blocks only)
    };

    FakeMidiPorts();
    ~FakeMidiPorts() override;

    void plugInput (const juce::String& name, const juce::String& identifier);
    void plugOutput (const juce::String& name, const juce::String& identifier);
    void unplug (const juce::String& identifier);
    void refuseToOpen (const juce::String& identifier, bool refuse = true);

    /** Delivers to every started, live port of that input on this thread. */
    void deliver (const juce::String& identifier, const juce::MidiMessage& message);
    /** Starts a device thread that delivers the messages in order, gapMs apart. */
    void deliverFromDeviceThread (const juce::String& identifier, std::vector<juce::MidiMessage> messages, int gapMs);
    /** Waits for every device thread to finish. */
    void joinDeviceThreads();

    /** Everything sent to live output ports (of every device, or of one identifier), in order. */
    std::vector<Sent> sent (const juce::String& identifier = {}) const;
    void clearSent();
    /** Blocks sent with no background thread running (a fault: JUCE would never send them). */
    int misuseCount() const;
    /** Messages sent to ports whose device was unplugged (lost, as on a pulled cable). */
    int lostCount() const;
    int openPortCount() const; // inputs and outputs not yet deleted
    int startedInputCount (const juce::String& identifier) const;

    void setDefaultOutput (const juce::MidiDeviceInfo& device);

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    void setDeviceManager (juce::AudioDeviceManager* manager) override;
    bool hasDeviceManager() const override;
    bool isInputEnabled (const juce::String& identifier) const override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    juce::MidiDeviceInfo getDefaultOutput() const override;
    void clearDefaultOutput() override;

    /** Shared with the ports, so a port deleted after the fake is still safe. */
    struct State;

private:
    std::shared_ptr<State> state;
    std::vector<std::thread> deviceThreads;
};

/** Sent messages of one kind, as (status byte, data1, data2) triples, for compact comparisons. */
std::vector<std::array<int, 3>> bytesOf (const std::vector<FakeMidiPorts::Sent>& sent);
} // namespace harmolux::test
