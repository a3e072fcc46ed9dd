#include "engine/SourceHub.h"

SourceHub::SourceHub()
{
    slots[appSlot].active = true;
    for (int i = 0; i < 3; ++i)
        slots[(size_t) i].recordTrackMask = 1u; // slots 0, 1 and 2 go to record track 1
}

void SourceHub::prepare (double rate, int size)
{
    sampleRate = rate;
    blockSize = size;
}

void SourceHub::mixInto (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, int)
{
    // No external source can be started yet, so there is nothing to add.
}

bool SourceHub::anyExternalSourceActive() const
{
    for (size_t i = 1; i < slots.size(); ++i)
        if (slots[i].active.load (std::memory_order_relaxed))
            return true;
    return false;
}
