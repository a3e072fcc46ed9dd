// The options panel's hooks for what the player plays through: stuck notes, the MIDI inputs and
// the MIDI output, the audio sources with their gains and record tracks, the audio input, output
// and driver, and the file player's tempo sync. Each writes the setting where it lives and
// applies it at once; the sources travel in layout.xml, the MIDI lists in prefs.xml, the rest in
// the processor state.

#include "editor/PluginEditor.h"

#include "editor/RecordingState.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"
#include "services/HarmoluxAnalytics.h"

namespace
{
/** The source a row of the options' source list stands for: 0 app, 1 desktop, 2 input. */
const char* optionsSourceKindName (int kind)
{
    static const char* const names[] = { "app", "desktop", "input" };
    return juce::isPositiveAndBelow (kind, 3) ? names[kind] : "";
}

std::vector<int> optionsTrackList (const juce::Array<int>& tracks)
{
    return std::vector<int> (tracks.begin(), tracks.end());
}
} // namespace

void AudioPluginAudioProcessorEditor::installOptionsDeviceHooks (OptionsPanel& panel)
{
    panel.onResetStuckNotes = [this] { panicReleaseNotes(); };
    panel.onMidiInputEnabledChanged = [this] (const juce::String& identifier, bool enabled)
    { applyMidiInputEnabled (identifier, enabled); };
    panel.isMidiInputActive = [this] (const juce::String& identifier, const juce::String& name)
    { return isMidiInputActive (identifier, juce::MidiDeviceInfo (name, identifier)); };
    panel.isMidiInputSilent = [this] (const juce::String& identifier, const juce::String& name)
    { return AudioPluginAudioProcessor::midiDeviceListContains (processor.silentMidiInputs, identifier, name); };
    panel.onMidiInputSilentChanged = [this] (const juce::MidiDeviceInfo& device, bool silent)
    { applyMidiInputSilent (device, silent); };
    panel.onMidiOutChanged = [this] (const juce::String& identifier) { chooseMidiOutput (identifier); };

    panel.onSourceEnabledChanged = [this] (int kind, bool on)
    {
        // Only the three rows the list shows exist; anything else (a negative index included)
        // names no source.
        if (! juce::isPositiveAndBelow (kind, 3))
            return;
        if (on)
            HarmoluxAnalytics::trackProperty ("audio_input_enabled", "kind", optionsSourceKindName (kind));
        if (kind == SourceHub::appSlot)
            processor.sourceHub.setSourceActive (SourceHub::appSlot, on);
        else if (kind == SourceHub::desktopSlot)
            processor.setDesktopCaptureEnabled (on);
        else
            processor.setAudioInputEnabled (on);
        audioSourcesText();
        scheduleLayoutSave();
    };
    panel.onSourceGainChanged = [this] (int slot, float gain)
    {
        if (juce::isPositiveAndBelow (slot, SourceHub::numSlots) && std::isfinite (gain))
            processor.sourceHub.setGain (slot, gain);
        scheduleLayoutSave();
    };
    panel.onSourceTracksChanged = [this] (int slot, juce::uint32 mask)
    {
        // A running take keeps the tracks it started with; the list shows the tracks in use.
        if (juce::isPositiveAndBelow (slot, SourceHub::numSlots) && ! processor.isAudioOrVideoTakeRunning())
            processor.setSourceRecordTracks (slot, (int) (mask & 0xFu));
        if (optionsPanel != nullptr)
            optionsPanel->setRecordTracks (optionsTrackList (processor.getUsedRecordTracks()));
        scheduleLayoutSave();
    };
    panel.onSourceOptionChanged = [this] (int slot, bool on)
    {
        if (slot == SourceHub::inputSlot)
        {
            processor.inputMono = on;
            processor.inputTap.mono = on;
        }
        scheduleLayoutSave();
    };
    panel.onInputDeviceChanged = [this] (const juce::String& name) { processor.setInputDevice (name); };
    panel.onOutputDeviceChanged = [this] (const juce::String& name) { chooseAudioDevice (name); };
    panel.onDriverChanged = [this] (const juce::String& type) { chooseAudioDriver (type); };
    panel.onFollowMidiFileChanged = [this] (bool on) { processor.playerSyncMetronomeTempo = on; };
}

void AudioPluginAudioProcessorEditor::clearOptionsDeviceHooks (OptionsPanel& panel)
{
    panel.onResetStuckNotes = nullptr;
    panel.onMidiInputEnabledChanged = nullptr;
    panel.isMidiInputActive = nullptr;
    panel.isMidiInputSilent = nullptr;
    panel.onMidiInputSilentChanged = nullptr;
    panel.onMidiOutChanged = nullptr;
    panel.onSourceEnabledChanged = nullptr;
    panel.onSourceGainChanged = nullptr;
    panel.onSourceTracksChanged = nullptr;
    panel.onSourceOptionChanged = nullptr;
    panel.onInputDeviceChanged = nullptr;
    panel.onOutputDeviceChanged = nullptr;
    panel.onDriverChanged = nullptr;
    panel.onFollowMidiFileChanged = nullptr;
}

void AudioPluginAudioProcessorEditor::chooseMidiOutput (const juce::String& identifier)
{
    auto& ports = MidiPorts::current();
    juce::String name;
    if (identifier.isNotEmpty())
        for (const auto& output : ports.getOutputs())
            if (output.identifier == identifier)
            {
                name = output.name;
                break;
            }

    // The loopback input of the port we sent to was held back as a feedback loop; with another
    // port chosen it may play again.
    if (const auto previous = processor.hardwareMidiOut.getDeviceName(); previous.isNotEmpty())
        for (const auto& input : ports.getInputs())
            if (input.name == previous)
                handledMidiInputs.removeString (input.identifier);

    processor.hardwareMidiOutId.set (identifier);
    processor.hardwareMidiOutName.set (name);
    processor.hardwareMidiOut.selectDevice (identifier, name);
    logMessage ("MIDI out: " + (identifier.isEmpty() ? juce::String ("none") : "'" + identifier + "'")
                + (identifier.isNotEmpty() && name.isEmpty() ? " (not connected)" : juce::String()));
    reconcileMidiInputs();
}
