#pragma once

// A processor as the standalone program creates it, prepared at 48 kHz with 512-frame blocks,
// with an editor over it whose own frame clock is stopped, so a benchmark drives it alone.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <functional>
#include <memory>

struct BenchStandaloneEditor
{
    /** `beforeTheEditor` gets the prepared processor before the editor is made over it (for a
        first block or settings the editor should start from). */
    explicit BenchStandaloneEditor (const std::function<void (AudioPluginAudioProcessor&)>& beforeTheEditor = {})
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<AudioPluginAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        if (beforeTheEditor)
            beforeTheEditor (*processor);
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor);
        editor->frameClock.reset();
        editor->pacer.tick = nullptr;
    }

    ~BenchStandaloneEditor()
    {
        editor.reset();
        processor.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};
