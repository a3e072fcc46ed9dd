#include "midi/MidiPerformanceRecorder.h"

bool MidiPerformanceRecorder::pushEvent (const LoggedEvent& event)
{
    const int write = writeIndex.load (std::memory_order_relaxed);
    const int read = readIndex.load (std::memory_order_acquire);
    const int free = ((read - write - 1) % capacity + capacity) % capacity;
    if (free < 1)
        return false;
    ring[(size_t) write] = event;
    writeIndex.exchange ((write + 1) % capacity, std::memory_order_acq_rel);
    return true;
}

bool MidiPerformanceRecorder::popEvent (LoggedEvent& event)
{
    const int read = readIndex.load (std::memory_order_relaxed);
    if (read == writeIndex.load (std::memory_order_acquire))
        return false;
    event = ring[(size_t) read];
    readIndex.store ((read + 1) % capacity, std::memory_order_release);
    return true;
}
