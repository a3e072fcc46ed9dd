/*
 * Feeds one widget from either a device it opens itself or a performer track it only points at.
 * setSource() closes the old source and selects the new one; for a device, a timer then keeps
 * closing and reopening it as it leaves and rejoins the device list. Incoming messages are reduced
 * to a velocity table, a bend and a wheel value, and the wake object is told when one was stored.
 */
#include "midi/WidgetMidiInput.h"

#include "engine/NoteStateWake.h"
#include "midi/PerformerTrack.h"

namespace
{
bool isTrackId (const juce::String& id)
{
    return id.startsWith ("track:");
}
} // namespace

WidgetMidiInput::WidgetMidiInput() : WidgetMidiInput (MidiPorts::current())
{
}

WidgetMidiInput::WidgetMidiInput (MidiPorts& p) : ports (p)
{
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

    const bool deviceSource = id.isNotEmpty() && ! isTrackId (id);
    // Acts only when the need for the timer changes, so going from one device to another leaves
    // the running timer undisturbed.
    if (deviceSource != isTimerRunning())
    {
        if (deviceSource)
            startTimer (1000);
        else
            stopTimer();
    }

    if (isTrackId (id))
        track = findPerformerTrack (id);
    else if (id.isNotEmpty())
        open();
}

bool WidgetMidiInput::open()
{
    const auto pick = MidiPorts::resolve (ports.getInputs(), sourceId, sourceName);
    if (pick.isEmpty())
        return false;

    // A device that vanished between the listing and this open simply fails to open.
    auto newDevice = ports.openInput (pick, *this);
    if (newDevice == nullptr)
        return false;

    // The old device is stopped only once the new one has opened, so a failed attempt leaves the
    // current connection working.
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
    // Without this, notes held when the source goes away would stay lit, as their note-offs can no
    // longer arrive.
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
    if (storeMessage (m))
        if (auto* w = wake.load (std::memory_order_acquire))
            w->changed();
}

bool WidgetMidiInput::storeMessage (const juce::MidiMessage& m)
{
    // A malformed message may carry data bytes above 127: such a note has no slot in the table
    // and is ignored, a velocity byte above 127 is clamped.
    if (m.isNoteOn (false))
    {
        const int note = m.getNoteNumber();
        if (note < 0 || note > 127)
            return false;
        velocity[(size_t) note].store ((uint8_t) juce::jmin (127, (int) m.getVelocity()), std::memory_order_relaxed);
        ++changes;
        return true;
    }
    else if (m.isNoteOff (true))
    {
        const int note = m.getNoteNumber();
        if (note < 0 || note > 127)
            return false;
        velocity[(size_t) note].store (0, std::memory_order_relaxed);
        ++changes;
        return true;
    }
    else if (m.isPitchWheel())
    {
        const auto* data = m.getRawData();
        // Joins two 7-bit halves, low byte first, and centres them on 0: bytes 0x00 0x40 give 64 *
        // 128 + 0 - 8192 = 0, and the range is -8192 to 8191. The masks keep malformed bytes
        // inside it. The change counter is not bumped for bend or wheel; returning true still
        // reaches the wake object.
        pitchBend = ((data[2] & 0x7f) * 128 + (data[1] & 0x7f)) - 8192;
        return true;
    }
    else if (m.isController())
    {
        const int cc = m.getControllerNumber();
        if (cc == 1)
        {
            modWheel = juce::jlimit (0, 127, m.getControllerValue());
            return true;
        }
        // Controller 121 resets the controllers, so the notes stay as they are.
        if (cc == 121)
        {
            pitchBend = 0;
            modWheel = 0;
            return true;
        }
        // All notes off (123) and all sound off (120) both empty the table, whatever the channel.
        if (cc == 123 || cc == 120)
        {
            silenceNotes();
            ++changes;
            return true;
        }
    }
    return false;
}

void WidgetMidiInput::timerCallback()
{
    if (sourceId.isEmpty() || isTrackId (sourceId))
        return;

    // A close here makes the next test true, so a device relisted under another identifier can be
    // found by name in the same tick.
    if (isConnected() && ! MidiPorts::listsIdentifier (ports.getInputs(), openedId))
        close();

    if (! isConnected())
        open();
}
