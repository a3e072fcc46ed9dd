#include "midi/SilentMidiInputs.h"

void SilentMidiInputs::prepare (double sampleRate)
{
    collector.reset (sampleRate > 0 ? sampleRate : 44100.0);
    prepared = true;
}

void SilentMidiInputs::release()
{
    prepared = false;
}

void SilentMidiInputs::drain (juce::MidiBuffer& destination, int numSamples)
{
    if (! prepared.load (std::memory_order_acquire) || numSamples <= 0)
        return;
    collector.removeNextBlockOfMessages (destination, numSamples);
}
