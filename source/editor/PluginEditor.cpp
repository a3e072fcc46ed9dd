#include "editor/PluginEditor.h"

#include "engine/Log.h"
#include "engine/PluginProcessor.h"

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setSize (1100, 740);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    logMessage ("shutdown: editor teardown begin");
    logMessage ("shutdown: editor teardown done");
}

void AudioPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121317));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Harmolux", getLocalBounds().removeFromTop (80), juce::Justification::centred);
}

void AudioPluginAudioProcessorEditor::resized()
{
}
