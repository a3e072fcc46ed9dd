#include "midi/WidgetMidiInput.h"

#include "midi/PerformerTrack.h"

namespace
{
bool isTrackId (const juce::String& id)
{
    return id.startsWith ("track:");
}
} // namespace

WidgetMidiInput::WidgetMidiInput()
{
    startTimer (1000);
}

WidgetMidiInput::~WidgetMidiInput()
{
    stopTimer();
    close();
}

void WidgetMidiInput::setSource (const juce::String& id, const juce::String& name)
{
    sourceId = id;
    sourceName = name;
    close();

    if (isTrackId (id))
        track = findPerformerTrack (id);
    else if (id.isNotEmpty())
        open();
}

bool WidgetMidiInput::open()
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    juce::String pick;

    for (const auto& d : devices)
        if (d.identifier == sourceId)
        {
            pick = d.identifier;
            break;
        }

    if (pick.isEmpty() && sourceName.isNotEmpty())
        for (const auto& d : devices)
            if (d.name == sourceName)
            {
                pick = d.identifier;
                break;
            }

    if (pick.isEmpty())
        return false;

    auto newDevice = juce::MidiInput::openDevice (pick, this);
    if (newDevice == nullptr)
        return false;

    if (device != nullptr)
        device->stop();
    device = std::move (newDevice);
    device->start();
    openedId = pick;
    opened = true;
    return true;
}

void WidgetMidiInput::close()
{
    // The device goes first so that no callback writes into the table after it is cleared.
    if (device != nullptr)
        device->stop();
    device.reset();

    track = nullptr;
    openedId.clear();
    opened = false;
    silenceNotes();
    pitchBend = 0;
    modWheel = 0;
    ++changes;
}

bool WidgetMidiInput::isConnected() const
{
    return track != nullptr ? track->connected : opened;
}

uint32_t WidgetMidiInput::currentChangeCount() const
{
    return track != nullptr ? track->changes.load() : changes.load();
}

void WidgetMidiInput::silenceNotes()
{
    for (auto& v : velocity)
        v.store (0, std::memory_order_relaxed);
}

void WidgetMidiInput::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    if (m.isNoteOn (false))
    {
        velocity[(size_t) m.getNoteNumber()].store (m.getVelocity(), std::memory_order_relaxed);
        ++changes;
    }
    else if (m.isNoteOff (true))
    {
        velocity[(size_t) m.getNoteNumber()].store (0, std::memory_order_relaxed);
        ++changes;
    }
    else if (m.isPitchWheel())
    {
        pitchBend = m.getPitchWheelValue() - 8192;
    }
    else if (m.isController())
    {
        const int cc = m.getControllerNumber();
        if (cc == 1)
            modWheel = m.getControllerValue();
        else if (cc == 121)
        {
            pitchBend = 0;
            modWheel = 0;
        }
        else if (cc == 123 || cc == 120)
        {
            silenceNotes();
            ++changes;
        }
    }
}

void WidgetMidiInput::timerCallback()
{
    if (sourceId.isEmpty() || isTrackId (sourceId))
        return;

    if (isConnected())
    {
        bool present = false;
        for (const auto& d : juce::MidiInput::getAvailableDevices())
            if (d.identifier == openedId)
                present = true;
        if (! present)
            close();
    }

    if (! isConnected())
        open();
}
