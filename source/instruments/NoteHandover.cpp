#include "instruments/NoteHandover.h"

void NoteHandover::prepare (int bytesPerBlock)
{
    synthMidi.ensureSize ((size_t) bytesPerBlock);
    sampledMidi.ensureSize ((size_t) bytesPerBlock);
}

void NoteHandover::split (const juce::MidiBuffer& block, Instrument takesNewNotes)
{
    synthMidi.clear();
    sampledMidi.clear();
    const auto synthBit = (uint8_t) Instrument::synth, sampledBit = (uint8_t) Instrument::sampled;

    for (const auto event : block)
    {
        const auto* data = event.data;
        if (event.numBytes < 1)
            continue;
        const int status = data[0] & 0xF0;
        const int channel = data[0] & 0x0F;
        const int note = event.numBytes > 1 ? data[1] & 0x7F : 0;
        const int velocity = event.numBytes > 2 ? data[2] & 0x7F : 0;
        auto& held = holders[(size_t) (channel * 128 + note)];

        uint8_t to = synthBit | sampledBit;
        if (status == 0x90 && velocity > 0)
        {
            to = (uint8_t) takesNewNotes;
            held |= to;
        }
        else if (status == 0x80 || status == 0x90)
        {
            if (held != 0)
                to = held;
            held = 0;
        }
        else if (status == 0xB0 && (note == 120 || note == 123))
        {
            for (int n = 0; n < 128; ++n)
                holders[(size_t) (channel * 128 + n)] = 0;
        }

        if ((to & synthBit) != 0)
            synthMidi.addEvent (data, event.numBytes, event.samplePosition);
        if ((to & sampledBit) != 0)
            sampledMidi.addEvent (data, event.numBytes, event.samplePosition);
    }
}
