#pragma once

// A plug-in instance that lives in the test program itself, with a JUCE editor of its own: the
// editor is a component of this process, so the sanitizer sees every use of it and of its
// processor after either is gone.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace editortest
{
class InProcessTestPlugin : public juce::AudioPluginInstance
{
public:
    InProcessTestPlugin()
        : juce::AudioPluginInstance (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    ~InProcessTestPlugin() override { ++destroyed; }

    /** Editors made and deleted so far, process-wide. */
    static inline std::atomic<int> editorsCreated { 0 }, editorsDeleted { 0 }, destroyed { 0 };

    class Editor : public juce::AudioProcessorEditor
    {
    public:
        explicit Editor (InProcessTestPlugin& p) : juce::AudioProcessorEditor (p), owner (p)
        {
            ++editorsCreated;
            setSize (320, 200);
        }

        ~Editor() override
        {
            // Reads the processor: a window that outlived its plug-in would read freed memory here.
            owner.lastEditorWidth = getWidth();
            ++editorsDeleted;
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2a6097)); }

    private:
        InProcessTestPlugin& owner;
    };

    int lastEditorWidth = 0;

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "Test";
        d.isInstrument = true;
    }
    const juce::String getName() const override { return "In-Process Synth"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock; // the double-precision one stays as JUCE has it
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace editortest
