#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A MIDI buffer for the audio thread: its storage is made once, ahead, and never grown there.
    An event that does not fit is dropped. The instruments keep the events of a block they could
    not render in one, for the next block, so a note-off is played late rather than lost. */
class BoundedMidiBuffer
{
public:
    explicit BoundedMidiBuffer (int capacityBytes) : capacity (capacityBytes) { buffer.ensureSize ((size_t) capacity); }

    /** Adds the event when it fits; returns whether it did. */
    bool add (const juce::uint8* data, int numBytes, int samplePosition)
    {
        if (buffer.data.size() + eventHeaderBytes + numBytes > capacity)
            return false;
        buffer.addEvent (data, numBytes, samplePosition);
        return true;
    }

    /** Keeps every event of `midi` that fits, at sample 0, in its order. */
    void keepAtStart (const juce::MidiBuffer& midi)
    {
        for (const auto event : midi)
            add (event.data, event.numBytes, 0);
    }

    void clear() { buffer.clear(); }
    bool isEmpty() const { return buffer.isEmpty(); }
    const juce::MidiBuffer& events() const { return buffer; }
    juce::MidiBuffer& events() { return buffer; }

private:
    /** What a MidiBuffer stores beside each event's bytes: its sample position and its size. */
    static constexpr int eventHeaderBytes = (int) (sizeof (int32_t) + sizeof (uint16_t));
    const int capacity;
    juce::MidiBuffer buffer;
};
