#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace harmolux
{
/** Whether a saved list of MIDI inputs names a device, given the inputs available now. For each
    entry in order: an identifier that is not empty and equals the entry's matches; otherwise a
    name that is empty or differs moves on; an identifier equal to the entry's (also both empty)
    moves on; an entry without identifier matches by name; an entry whose identifier belongs to
    no available input matches by name. So a saved entry follows its device by identifier and
    falls back to the name only when its identifier is empty or gone. */
bool midiDeviceListMatches (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier,
                            const juce::String& name, const juce::Array<juce::MidiDeviceInfo>& availableInputs);
} // namespace harmolux
