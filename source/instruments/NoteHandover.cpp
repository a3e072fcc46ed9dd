#include "instruments/NoteHandover.h"

namespace
{
constexpr uint8_t internalPair = (uint8_t) NoteHandover::Instrument::synth | (uint8_t) NoteHandover::Instrument::sampled;
}

void NoteHandover::prepare (int bytesPerBlock)
{
    // Room too for a catch-up of every followed controller and the wheel on every channel
    // (each event takes its time, its size and three bytes).
    constexpr size_t catchUpBytes = 16 * (128 + 1) * (sizeof (int32_t) + sizeof (uint16_t) + 3);
    for (auto* buffer : { &synthMidi, &sampledMidi, &externalMidi, &hardwareMidi })
        buffer->ensureSize ((size_t) bytesPerBlock + catchUpBytes);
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

bool NoteHandover::followsController (int controller)
{
    // Not bank select (it means something only with the program change that follows it), nor
    // data entry and the parameter numbers it applies to (replayed out of order they would set
    // another parameter), nor the channel mode messages.
    if (controller == 0 || controller == 32 || controller == 6 || controller == 38)
        return false;
    return controller < 96 || (controller > 101 && controller < 120);
}

void NoteHandover::recordControllers (const uint8_t* data, int channel, int status, uint8_t to)
{
    const auto apply = [&] (std::array<uint8_t, slots>& values, uint16_t& wheel)
    {
        if (status == 0xE0)
        {
            wheel = (uint16_t) ((data[2] & 0x7F) * 128 + (data[1] & 0x7F));
            return;
        }
        const int controller = data[1] & 0x7F;
        if (controller == 121)
        {
            // Reset all controllers: the wheels centred, expression full, the pedals up (those
            // never seen stay unknown, so nothing is sent for them).
            const auto reset = [&values, channel] (int number, uint8_t value)
            {
                auto& v = values[(size_t) (channel * 128 + number)];
                if (v != noValue)
                    v = value;
            };
            if (wheel != noBend)
                wheel = 8192;
            reset (1, 0);
            reset (11, 127);
            for (int pedal = 64; pedal <= 69; ++pedal)
                reset (pedal, 0);
        }
        else if (followsController (controller))
            values[(size_t) (channel * 128 + controller)] = (uint8_t) (data[2] & 0x7F);
    };
    apply (controllers, bend[(size_t) channel]);
    for (int i = 0; i < instrumentCount; ++i)
    {
        if ((to & (1u << i)) != 0)
            apply (sentControllers[(size_t) i], sentBend[(size_t) i][(size_t) channel]);
        else
            missedControllers |= (uint8_t) (1u << i);
    }
}

int NoteHandover::restingValue (int controller)
{
    // Where an instrument that has heard nothing holds a controller (the general MIDI reset
    // values): the wheels and pedals at rest, expression full, volume 100, pan centred.
    switch (controller)
    {
        case 1: case 2: case 4: case 64: case 65: case 66: case 67: case 68: case 69: return 0;
        case 7: return 100;
        case 10: return 64;
        case 11: return 127;
        default: return -1; // none known
    }
}

void NoteHandover::catchUp (int instrument, juce::MidiBuffer& buffer)
{
    auto& sent = sentControllers[(size_t) instrument];
    auto& sentWheel = sentBend[(size_t) instrument];
    const auto to = (uint8_t) (1u << instrument);
    for (int channel = 0; channel < 16; ++channel)
    {
        const auto status = (uint8_t) channel;
        for (int controller = 0; controller < 128; ++controller)
        {
            const auto slot = (size_t) (channel * 128 + controller);
            if (controllers[slot] == noValue || controllers[slot] == sent[slot]
                || (sent[slot] == noValue && controllers[slot] == restingValue (controller)))
                continue;
            const uint8_t message[] = { (uint8_t) (0xB0 | status), (uint8_t) controller, controllers[slot] };
            buffer.addEvent (message, 3, 0);
            sent[slot] = controllers[slot];
            followPedals (to, channel, controller, controllers[slot]);
        }
        const auto wheel = bend[(size_t) channel];
        if (wheel != noBend && wheel != sentWheel[(size_t) channel] && ! (sentWheel[(size_t) channel] == noBend && wheel == 8192))
        {
            const uint8_t message[] = { (uint8_t) (0xE0 | status), (uint8_t) (wheel & 0x7F), (uint8_t) (wheel >> 7) };
            buffer.addEvent (message, 3, 0);
            sentWheel[(size_t) channel] = wheel;
        }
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

    // An instrument chosen again first hears the controls as they stand now.
    for (int i = 0; i < instrumentCount; ++i)
        if ((chosen & missedControllers & (1u << i)) != 0)
            catchUp (i, *buffers[i]);
    missedControllers &= (uint8_t) ~chosen;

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
            else if (status == 0xB0 && data1 == 121)
            {
                followPedals (to, channel, 64, 0); // reset all controllers lifts the pedals
                followPedals (to, channel, 66, 0);
            }
            else if (status == 0xB0)
                followPedals (to, channel, data1, data2);
            if ((status == 0xB0 || status == 0xE0) && event.numBytes >= 3)
                recordControllers (data, channel, status, to);
        }

        for (int i = 0; i < instrumentCount; ++i)
            if ((to & (1u << i)) != 0)
                buffers[i]->addEvent (data, event.numBytes, event.samplePosition);
    }
}
