#include "engine/PluginProcessor.h"

// The processor state document: root HarmoluxState, schema 1, in JUCE's binary XML wrapper.
void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("HarmoluxState");
    state.setAttribute ("schemaVersion", 1);
    copyXmlToBinary (state, destData);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (getXmlFromBinary (data, sizeInBytes));
}
