/*
 * Gathers messages from a set of open MIDI inputs into one collector and hands them to the audio
 * callback in blocks. sync() decides which inputs are open, while prepare() and release() decide
 * whether their messages are accepted. Two atomic flags link the threads: one gates queueing and
 * draining, the other tells drain() that something is waiting.
 */
#include "midi/SilentMidiInputs.h"

SilentMidiInputs::SilentMidiInputs() : SilentMidiInputs (MidiPorts::current())
{
}

SilentMidiInputs::SilentMidiInputs (MidiPorts& p) : ports (p)
{
}

SilentMidiInputs::~SilentMidiInputs()
{
    closeAll();
}

bool SilentMidiInputs::sync (const juce::Array<juce::MidiDeviceInfo>& wanted)
{
    bool changed = false;

    // Runs backwards so that erasing an entry does not shift the ones still to be checked.
    for (int i = (int) inputs.size(); --i >= 0;)
    {
        const auto id = inputs[(size_t) i]->getDeviceInfo().identifier;
        const bool keep = std::any_of (wanted.begin(), wanted.end(), [&] (const juce::MidiDeviceInfo& d) { return d.identifier == id; });
        if (keep)
            continue;
        inputs[(size_t) i]->stop();
        inputs.erase (inputs.begin() + i);
        changed = true;
    }

    for (const auto& device : wanted)
    {
        // isOpen() also sees the inputs added earlier in this loop, so a device wanted twice is
        // opened once.
        if (device.identifier.isEmpty() || isOpen (device.identifier))
            continue;
        if (auto input = ports.openInput (device.identifier, *this))
        {
            input->start();
            inputs.push_back (std::move (input));
            changed = true;
        }
    }
    return changed;
}

bool SilentMidiInputs::isOpen (const juce::String& identifier) const
{
    return std::any_of (inputs.begin(), inputs.end(),
                        [&] (const std::unique_ptr<MidiInputPort>& in) { return in->getDeviceInfo().identifier == identifier; });
}

void SilentMidiInputs::closeAll()
{
    // Every input is stopped before any is deleted, so no callback runs into a deleted input.
    for (auto& input : inputs)
        input->stop();
    inputs.clear();
}

void SilentMidiInputs::prepare (double sampleRate)
{
    // The collector needs its rate before messages arrive, so the flag goes up after the reset.
    collector.reset (sampleRate > 0 ? sampleRate : 44100.0);
    prepared = true;
}

void SilentMidiInputs::release()
{
    prepared = false;
    collector.reset (44100.0);
}

void SilentMidiInputs::drain (juce::MidiBuffer& destination, int numSamples)
{
    if (! prepared.load (std::memory_order_acquire) || numSamples <= 0)
        return;
    // A message queued after this exchange raises the flag again and is taken next block.
    if (! queued.exchange (false, std::memory_order_acq_rel))
        return;
    collector.removeNextBlockOfMessages (destination, numSamples);
}

void SilentMidiInputs::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (prepared.load (std::memory_order_acquire))
    {
        collector.addMessageToQueue (message);
        // Raised only after the message is in the collector; the other way round, drain() could
        // take the flag, find nothing and leave the message waiting for a later one.
        queued.store (true, std::memory_order_release);
    }
}
