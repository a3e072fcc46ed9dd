// The silenced and switched-off MIDI input lists of the preferences.

#include "engine/MidiDeviceLists.h"

#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"

namespace harmolux
{
bool midiDeviceListMatches (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier,
                            const juce::String& name, const juce::Array<juce::MidiDeviceInfo>& availableInputs)
{
    for (const auto& entry : list)
    {
        if (identifier.isNotEmpty() && identifier == entry.identifier)
            return true;
        if (name.isEmpty() || name != entry.name)
            continue;
        // Equal non-empty identifiers have already returned above, so this catches two empty ones:
        // a query without an identifier does not match an entry without one, even under the same
        // name.
        if (identifier == entry.identifier)
            continue;
        if (entry.identifier.isEmpty())
            return true;

        // Say the entry was saved as identifier A, name Keys, and the query is identifier B, name
        // Keys. While A is among the available inputs it is a separate unit that shares the name,
        // so the loop moves on; once A is gone, B is taken for the same device under a new
        // identifier and matches.
        const bool entryDeviceConnected = std::any_of (availableInputs.begin(), availableInputs.end(),
                                                       [&entry] (const juce::MidiDeviceInfo& available) {
                                                           return available.identifier == entry.identifier;
                                                       });
        if (! entryDeviceConnected)
            return true;
    }
    return false;
}
} // namespace harmolux

void AudioPluginAudioProcessor::updateMidiDeviceList (juce::Array<juce::MidiDeviceInfo>& list,
                                                      const juce::MidiDeviceInfo& device, bool add)
{
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = list.size(); --i >= 0;)
    {
        const auto& entry = list.getReference (i);
        const bool sameIdentifier = device.identifier.isNotEmpty() && device.identifier == entry.identifier;
        const bool sameName = device.name.isNotEmpty() && device.name == entry.name;
        // Either match removes, so an entry with the same name but an older identifier goes too,
        // and adding a device twice leaves one entry.
        if (sameIdentifier || sameName)
            list.remove (i);
    }
    if (add)
        list.add (device);
}

bool AudioPluginAudioProcessor::midiDeviceListContains (const juce::Array<juce::MidiDeviceInfo>& list,
                                                        const juce::String& identifier, const juce::String& name)
{
    // The inputs are asked for on each call, so the name fallback follows what is connected now.
    return harmolux::midiDeviceListMatches (list, identifier, name, MidiPorts::current().getInputs());
}

void AudioPluginAudioProcessor::setMidiInputSilent (const juce::MidiDeviceInfo& device, bool silent)
{
    // A device with neither name nor identifier would remove nothing and, when added, leave an
    // entry that no lookup can match.
    if (device.name.isEmpty() && device.identifier.isEmpty())
        return;
    updateMidiDeviceList (silentMidiInputs, device, silent);
    savePreferences();
}

void AudioPluginAudioProcessor::setMidiInputDisabled (const juce::MidiDeviceInfo& device, bool disabled)
{
    if (device.name.isEmpty() && device.identifier.isEmpty())
        return;
    updateMidiDeviceList (disabledMidiInputs, device, disabled);
    savePreferences();
}

bool AudioPluginAudioProcessor::isMidiInputSilent (const juce::String& identifier, const juce::String& name) const
{
    return midiDeviceListContains (silentMidiInputs, identifier, name);
}

bool AudioPluginAudioProcessor::isMidiInputDisabled (const juce::String& identifier, const juce::String& name) const
{
    return midiDeviceListContains (disabledMidiInputs, identifier, name);
}
