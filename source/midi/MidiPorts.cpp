/*
 * Chooses which MidiPorts object the program uses and finds a remembered device in a list. An
 * installed replacement takes precedence over the ALSA ports, which are created the first time
 * they are needed.
 */
#include "midi/MidiPorts.h"

#include "midi/AlsaMidiPorts.h"

#include <atomic>

namespace
{
MidiPorts& systemPorts()
{
    // Lives until the process ends: widgets and the processor may outlive any owner we could give it.
    static auto* ports = new AlsaMidiPorts();
    return *ports;
}

std::atomic<MidiPorts*>& installedPorts()
{
    static std::atomic<MidiPorts*> installed { nullptr };
    return installed;
}
} // namespace

MidiPorts& MidiPorts::current()
{
    if (auto* installed = installedPorts().load())
        return *installed;
    return systemPorts();
}

// A listed identifier wins over the name. Otherwise the first device with exactly that name is
// taken, and an empty string means no match.
juce::String MidiPorts::resolve (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier,
                                 const juce::String& name)
{
    if (identifier.isNotEmpty() && listsIdentifier (devices, identifier))
        return identifier;
    if (name.isNotEmpty())
        for (const auto& d : devices)
            if (d.name == name)
                return d.identifier;
    return {};
}

bool MidiPorts::listsIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (const auto& d : devices)
        if (d.identifier == identifier)
            return true;
    return false;
}

// Keeps the replaced pointer for the destructor to restore, so nested scopes must end in reverse
// order.
ScopedMidiPorts::ScopedMidiPorts (MidiPorts& ports) : previous (installedPorts().exchange (&ports))
{
}

ScopedMidiPorts::~ScopedMidiPorts()
{
    installedPorts().store (previous);
}
