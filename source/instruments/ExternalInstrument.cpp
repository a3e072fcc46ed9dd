#include "instruments/ExternalInstrument.h"

ExternalInstrument::ExternalInstrument()
{
    adaptationBuffer.setSize (8, 0);
}

void ExternalInstrument::setUpScanner()
{
}

void ExternalInstrument::prepare (double rate, int size)
{
    sampleRate = rate;
    blockSize = size;
    adaptationBuffer.setSize (8, size, false, false, true);
    const juce::ScopedLock sl (instanceLock);
    if (instance != nullptr)
        instance->prepareToPlay (rate, size);
}

void ExternalInstrument::release()
{
    const juce::ScopedLock sl (instanceLock);
    if (instance != nullptr)
        instance->releaseResources();
}

void ExternalInstrument::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedTryLock tryLock (instanceLock);
    if (! tryLock.isLocked() || instance == nullptr)
        return;

    const int c = pluginChannels;
    const int outChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (c < 1 || c == outChannels)
    {
        instance->processBlock (buffer, midi);
        return;
    }

    // Adapt the channel count without reallocating: the buffer was sized to 8 channels in prepare.
    adaptationBuffer.setSize (c, n, false, false, true);
    adaptationBuffer.clear();
    const int shared = juce::jmin (c, outChannels);
    for (int ch = 0; ch < shared; ++ch)
        adaptationBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    instance->processBlock (adaptationBuffer, midi);
    buffer.clear();
    for (int ch = 0; ch < shared; ++ch)
        buffer.copyFrom (ch, 0, adaptationBuffer, ch, 0, n);
    if (c == 1 && outChannels >= 2 && n >= 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
}
