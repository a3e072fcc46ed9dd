// How long the processor keeps sounding after its last note-off: hosts that stop processing
// once the input goes quiet use it so that a release is not cut off.

#include "engine/PluginProcessor.h"

double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    switch (soundSource.load())
    {
        case 0: // the sampled instrument when loaded, else the synthesiser
            return juce::jmax ((double) VorlaSynth::releaseSeconds, sampledInstrument.tailSeconds());
        case 1:
            return externalInstrument.tailSeconds();
        default:
            return 0.0; // hardware MIDI out, or no instrument: nothing sounds here
    }
}
