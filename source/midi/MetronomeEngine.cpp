#include "midi/MetronomeEngine.h"

void MetronomeEngine::prepare (double rate)
{
    if (rate > 0)
        sampleRate = rate;
    runningBpm = bpm.load();
    runningDenominator = denominator.load();
    samplesPerBeat = 60.0 / runningBpm * sampleRate * 4.0 / runningDenominator;
    clickPosition = 0.0;
}

void MetronomeEngine::renderBlock (juce::AudioBuffer<float>& buffer, juce::AudioPlayHead*, int numSamples,
                                   const MidiFilePlayer::TransportInfo&)
{
    // The metronome is not started by anything yet, so it renders silence.
    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (n > 0)
            buffer.clear (ch, 0, n);
}
