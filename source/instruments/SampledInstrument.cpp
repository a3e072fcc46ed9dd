#include "instruments/SampledInstrument.h"

void SampledInstrument::storeRates (double rate, int size)
{
    sampleRate = rate;
    blockSize = size;
}

void SampledInstrument::prepare()
{
}

bool SampledInstrument::tryRender (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int, float)
{
    if (! isLoaded())
        return false;
    const juce::ScopedTryLock tryLock (lock);
    return false; // no engine yet: the built-in synthesiser plays this block
}
