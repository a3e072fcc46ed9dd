#include "engine/PluginProcessor.h"

// JUCE's wrappers create the plug-in through this. It has a file of its own, compiled alone, so
// that a program linking the shared library with its own entry point (the test instrument) never
// pulls this one in along with some other code it needs.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
