// What the editor adds to a bug report's diagnostics: the layout, the size, the source, the
// hosted plug-in, the audio device (standalone only), the MIDI inputs and the crash history.

#include "editor/PluginEditor.h"

#include "editor/StandaloneHooks.h"
#include "engine/CrashHistory.h"
#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"
#include "services/BugReporter.h"

// Extends the object made by BugReporter::collectSystemInfo. Facts that do not apply leave their
// key out: without a hosted plug-in there is no hostedPlugin, and without a standalone device
// manager no audioDevice.
juce::DynamicObject::Ptr AudioPluginAudioProcessorEditor::diagnosticsSnapshot()
{
    auto snapshot = BugReporter::collectSystemInfo (processor);
    snapshot->setProperty ("layout", activePresetName);
    snapshot->setProperty ("editorSize", juce::String (getWidth()) + "x" + juce::String (getHeight()));
    snapshot->setProperty ("sourceMode", sourceMode);
    if (processor.externalInstrument.hasPlugin())
        snapshot->setProperty ("hostedPlugin", processor.externalInstrument.pluginName());

    if (auto* devices = standaloneDevicesForEditor())
    {
        if (auto* open = devices->getCurrentAudioDevice())
        {
            snapshot->setProperty ("audioDeviceType", open->getTypeName());
            snapshot->setProperty ("audioDevice", open->getName());
        }
        else
        {
            // Tells a standalone program with no open device apart from a plug-in, which has no
            // such key.
            snapshot->setProperty ("audioDevice", juce::String ("(none open)"));
        }
    }

    juce::Array<juce::var> inputs;
    for (const auto& input : MidiPorts::current().getInputs())
    {
        // Reference-counted: the var it is wrapped in below takes ownership, so nothing deletes it
        // by hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", input.name);
        entry->setProperty ("listening", isMidiInputActive (input.identifier, input));
        inputs.add (juce::var (entry));
    }
    // Written even when the list is empty, which shows that no inputs were found.
    snapshot->setProperty ("midiInputs", inputs);

    // An empty or non-array history adds no key.
    if (const auto crashes = recentCrashesAsVar(); crashes.isArray() && crashes.size() > 0)
        snapshot->setProperty ("recentCrashes", crashes);
    return snapshot;
}
