#pragma once

// A processor as a wrapper would create it, with an editor over it: what the editor tests drive.

#include "canvas/WidgetCanvas.h"
#include "editor/EditorTestSupport.h"
#include "editor/PluginEditor.h"
#include "engine/Log.h"
#include "engine/ProcessorFixture.h"

namespace editortest
{
struct EditorRig
{
    explicit EditorRig (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
        : harness (type)
    {
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*harness.processor);
    }

    ~EditorRig() { editor.reset(); }

    AudioPluginAudioProcessor& processor() { return *harness.processor; }
    WidgetCanvas& canvas() { return *editor->getCanvas(); }

    harmolux::test::ProcessorHarness harness;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

/** A widget that keeps every snapshot it is given. */
struct RecordingWidget : VizWidget
{
    void setMusicSnapshot (const MusicSnapshot& s) override { received.push_back (s); }
    bool showsHeldChord() const override { return held; }
    bool isChordLabel() const override { return label; }
    std::vector<MusicSnapshot> received;
    bool held = true, label = false;
};

/** Text of the log written so far. */
inline juce::String logText()
{
    return logFile().loadFileAsString();
}
} // namespace editortest
