#pragma once

// A real processor and editor over the test process's own HOME, as the standalone program builds
// them, with the options window open: what the options walk tests drive. `restart` ends both as
// the program's shut-down does and builds new ones from the same HOME and the saved state block,
// so a setting that only lived in memory is gone afterwards.

#include "editor/EditorTestSupport.h"
#include "editor/PluginEditor.h"
#include "canvas/LayoutStore.h"
#include "engine/PreferencesFile.h"
#include "engine/PluginProcessor.h"
#include "options/OptionsPanel.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <functional>
#include <memory>

namespace editortest
{
struct OptionsWalkRig
{
    explicit OptionsWalkRig (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Standalone)
        : wrapperType (type)
    {
        build ({});
    }

    ~OptionsWalkRig() { tearDown(); }

    AudioPluginAudioProcessor& processor() { return *processorInstance; }
    AudioPluginAudioProcessorEditor& editor() { return *editorInstance; }
    OptionsPanel& panel() { return *editorInstance->optionsPanel; }

    /** Opens the options window the way the settings button does, and lets it show. */
    OptionsPanel& openOptions()
    {
        editorInstance->openOptions();
        pump (30);
        return panel();
    }

    /** Ends this run as the program does (the state block saved, the editor closed first, then the
        processor), calls `betweenRuns` (for process-wide values a new process would start without),
        then builds a new processor and editor from the same HOME and state block. */
    void restart (const std::function<void()>& betweenRuns = {})
    {
        juce::MemoryBlock state;
        processorInstance->getStateInformation (state);
        savedState = state;
        tearDown();
        if (betweenRuns)
            betweenRuns();
        build (state);
    }

    void pump (int milliseconds = 50) { harmolux::test::pumpMessages (milliseconds); }

    /** Pumps until the layout file holds the last change: the editor's tick writes it 500 ms after
        a change, and a loaded machine can run that tick late. False when it never did. */
    bool waitForLayoutSave()
    {
        return harmolux::test::pumpUntil ([this] { return editorInstance->layoutSaveDue == 0; }, harmolux::test::hangGuardMs);
    }

    /** The files a setting is kept in between runs. */
    static juce::File prefsFile() { return harmolux::getPreferencesFile(); }
    static juce::File layoutFile() { return ::layoutFile(); }

    juce::AudioProcessor::WrapperType wrapperType;
    juce::MemoryBlock savedState;
    std::unique_ptr<AudioPluginAudioProcessor> processorInstance;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editorInstance;

private:
    void build (const juce::MemoryBlock& state)
    {
        // The standalone holder's order: create, restore the saved state, prepare, then the editor.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapperType;
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapperType);
        processorInstance = std::make_unique<AudioPluginAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        if (state.getSize() > 0)
            processorInstance->setStateInformation (state.getData(), (int) state.getSize());
        processorInstance->setRateAndBufferSizeDetails (48000.0, 512);
        processorInstance->prepareToPlay (48000.0, 512);
        runBlock();
        editorInstance = std::make_unique<AudioPluginAudioProcessorEditor> (*processorInstance);
        pump (20);
    }

    void tearDown()
    {
        if (editorInstance != nullptr)
            editorInstance->closeOptions();
        pump (20);
        editorInstance.reset();
        if (processorInstance != nullptr)
            processorInstance->releaseResources();
        processorInstance.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    /** One silent block: what the audio thread would have run before anyone opens the window. */
    void runBlock()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, processorInstance->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        buffer.clear();
        processorInstance->processBlock (buffer, midi);
    }
};
} // namespace editortest
