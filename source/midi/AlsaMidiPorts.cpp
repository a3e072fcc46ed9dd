/*
 * Wraps JUCE's MIDI devices in the program's own port types and gates them behind one check of the
 * ALSA sequencer. Listing and opening both ask sequencerAvailable() first and give an empty array
 * or null when it says no, so callers handle a missing sequencer just like an absent device. The
 * enable and default-output methods work on a separately supplied audio device manager instead,
 * and do nothing or return an empty value while none is set.
 */
#include "midi/AlsaMidiPorts.h"

#include "engine/Log.h"

#include <alsa/asoundlib.h>

namespace
{
class AlsaInputPort final : public MidiInputPort
{
public:
    // Takes sole ownership of an open input; the methods use it unchecked, so it must not be null.
    // openInput() tests for that before constructing one.
    explicit AlsaInputPort (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}
    // Stops delivery to the callback before the device itself is released.
    ~AlsaInputPort() override { input->stop(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }
    juce::MidiDeviceInfo getDeviceInfo() const override { return input->getDeviceInfo(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class AlsaOutputPort final : public MidiOutputPort
{
public:
    explicit AlsaOutputPort (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMs, double samplesPerSecond) override
    {
        output->sendBlockOfMessages (buffer, startMs, samplesPerSecond);
    }
    void startBackgroundThread() override { output->startBackgroundThread(); }
    void stopBackgroundThread() override { output->stopBackgroundThread(); }
    juce::MidiDeviceInfo getDeviceInfo() const override { return output->getDeviceInfo(); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

/** Opens and closes a sequencer handle of our own: JUCE's client gives no reason when it cannot. */
juce::String sequencerProblem()
{
    snd_seq_t* handle = nullptr;
    // Non-blocking mode keeps this probe from waiting on a busy sequencer. A failure comes back as
    // a negative error number, so it is negated for the text.
    const int result = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0)
        return juce::String (snd_strerror (result)) + ", error " + juce::String (-result);
    snd_seq_close (handle);
    return {};
}
} // namespace

bool AlsaMidiPorts::sequencerAvailable()
{
    // A function-local static runs its initialiser once, even with several threads arriving
    // together. The answer then holds for the life of the process, so a sequencer that appears
    // later is not noticed.
    static const bool available = [] {
        const auto problem = sequencerProblem();
        if (problem.isEmpty())
            return true;
        logMessage ("MIDI: no ALSA sequencer on this machine (" + problem + ") -- MIDI ports are unavailable");
        return false;
    }();
    return available;
}

juce::Array<juce::MidiDeviceInfo> AlsaMidiPorts::getInputs()
{
    if (! sequencerAvailable())
        return {};
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> AlsaMidiPorts::getOutputs()
{
    if (! sequencerAvailable())
        return {};
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> AlsaMidiPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (identifier.isEmpty() || ! sequencerAvailable())
        return nullptr;
    // The port comes back stopped: nothing reaches the callback until start() is called. The
    // callback is held by reference, so it must outlive the port.
    auto input = juce::MidiInput::openDevice (identifier, &callback);
    if (input == nullptr)
        return nullptr;
    return std::make_unique<AlsaInputPort> (std::move (input));
}

std::unique_ptr<MidiOutputPort> AlsaMidiPorts::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty() || ! sequencerAvailable())
        return nullptr;
    auto output = juce::MidiOutput::openDevice (identifier);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<AlsaOutputPort> (std::move (output));
}

void AlsaMidiPorts::setDeviceManager (juce::AudioDeviceManager* manager)
{
    // The manager is not owned; whoever sets it must pass null before destroying it.
    deviceManager = manager;
}

bool AlsaMidiPorts::hasDeviceManager() const
{
    return deviceManager.load() != nullptr;
}

bool AlsaMidiPorts::isInputEnabled (const juce::String& identifier) const
{
    auto* manager = deviceManager.load();
    return manager != nullptr && manager->isMidiInputDeviceEnabled (identifier);
}

void AlsaMidiPorts::setInputEnabled (const juce::String& identifier, bool enabled)
{
    if (auto* manager = deviceManager.load())
        manager->setMidiInputDeviceEnabled (identifier, enabled);
}

juce::MidiDeviceInfo AlsaMidiPorts::getDefaultOutput() const
{
    // Loaded once, so the null test and the calls below use the same manager even if another
    // thread replaces the pointer.
    auto* manager = deviceManager.load();
    if (manager == nullptr || manager->getDefaultMidiOutputIdentifier().isEmpty())
        return {};
    if (auto* output = manager->getDefaultMidiOutput())
        return output->getDeviceInfo();
    // A default is chosen but its device is not open: the identifier is returned with an empty
    // name.
    return { {}, manager->getDefaultMidiOutputIdentifier() };
}

void AlsaMidiPorts::clearDefaultOutput()
{
    // An empty identifier means no default output.
    if (auto* manager = deviceManager.load())
        manager->setDefaultMidiOutputDevice ({});
}
