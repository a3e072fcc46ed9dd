#include "instruments/NoteHandover.h"

namespace
{
constexpr uint8_t internalPair = (uint8_t) NoteHandover::Instrument::synth | (uint8_t) NoteHandover::Instrument::sampled;
}

void NoteHandover::prepare (int bytesPerBlock)
{
    for (auto* buffer : { &synthMidi, &sampledMidi, &externalMidi, &hardwareMidi })
        buffer->ensureSize ((size_t) bytesPerBlock);
}

uint8_t NoteHandover::engagedBits() const
{
    uint8_t bits = 0;
    for (int i = 0; i < instrumentCount; ++i)
        if (heldNotes[(size_t) i] > 0 || sustainDown[(size_t) i] != 0 || sostenutoDown[(size_t) i] != 0)
            bits |= (uint8_t) (1u << i);
    return bits;
}

void NoteHandover::hold (uint8_t& held, uint8_t to)
{
    for (int i = 0; i < instrumentCount; ++i)
        if ((to & (1u << i)) != 0 && (held & (1u << i)) == 0)
            ++heldNotes[(size_t) i];
    held |= to;
}

void NoteHandover::release (uint8_t& held)
{
    for (int i = 0; i < instrumentCount; ++i)
        if ((held & (1u << i)) != 0)
            --heldNotes[(size_t) i];
    held = 0;
}

void NoteHandover::followPedals (uint8_t to, int channel, int controller, int value)
{
    if (controller != 64 && controller != 66)
        return;
    auto& pedal = controller == 64 ? sustainDown : sostenutoDown;
    const auto bit = (uint16_t) (1u << channel);
    for (int i = 0; i < instrumentCount; ++i)
    {
        if ((to & (1u << i)) == 0)
            continue;
        auto& down = pedal[(size_t) i];
        down = value >= 64 ? (uint16_t) (down | bit) : (uint16_t) (down & ~bit);
    }
}

void NoteHandover::split (const juce::MidiBuffer& block, Instrument takesNewNotes)
{
    juce::MidiBuffer* buffers[instrumentCount] = { &synthMidi, &sampledMidi, &externalMidi, &hardwareMidi };
    for (auto* buffer : buffers)
        buffer->clear();
    const auto takes = (uint8_t) takesNewNotes;
    // The internal source is both internal instruments, whichever takes its new notes.
    const uint8_t chosen = (takes & internalPair) != 0 ? internalPair : takes;

    for (const auto event : block)
    {
        const auto* data = event.data;
        if (event.numBytes < 1)
            continue;
        const int status = data[0] & 0xF0;
        const int channel = data[0] & 0x0F;
        const int data1 = event.numBytes > 1 ? data[1] & 0x7F : 0;
        const int data2 = event.numBytes > 2 ? data[2] & 0x7F : 0;

        uint8_t to = 0;
        if (status == 0x90 && data2 > 0)
        {
            to = takes;
            hold (holders[(size_t) (channel * 128 + data1)], to);
        }
        else if (status == 0x80 || status == 0x90)
        {
            auto& held = holders[(size_t) (channel * 128 + data1)];
            to = held != 0 ? held : (uint8_t) (chosen | engagedBits());
            release (held);
        }
        else
        {
            to = chosen | engagedBits();
            if (status == 0xB0 && (data1 == 120 || data1 == 123))
            {
                // The channel falls silent on every instrument this reaches, pedal-held notes
                // too: neither its notes nor its pedals keep them engaged any more (one no longer
                // chosen would otherwise be rendered until a pedal-up came).
                for (int n = 0; n < 128; ++n)
                    release (holders[(size_t) (channel * 128 + n)]);
                followPedals (to, channel, 64, 0);
                followPedals (to, channel, 66, 0);
            }
            else if (status == 0xB0)
                followPedals (to, channel, data1, data2);
        }

        for (int i = 0; i < instrumentCount; ++i)
            if ((to & (1u << i)) != 0)
                buffers[i]->addEvent (data, event.numBytes, event.samplePosition);
    }
}
