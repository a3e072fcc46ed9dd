// The processor's one reach into the editor, kept here so the engine folder includes nothing
// from the editor side.
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new AudioPluginAudioProcessorEditor (*this);
}
