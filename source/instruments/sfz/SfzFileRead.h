#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace sfz
{
/** Asked now and then while an instrument loads; returning true abandons the load. */
using ShouldStop = std::function<bool()>;

/** True for a regular file (devices, FIFOs, sockets and folders are not). */
bool isRegularFile (const juce::File& file);

/** Reads a whole regular file of at most maxBytes in chunks, asking `stop` between them. A
    device, FIFO or socket is refused before a byte is read (a FIFO is opened without waiting for
    a writer), so a file whose size says nothing cannot make the read run without end. On failure
    returns false with a short reason ("does not exist", "is not a regular file", ...). */
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, const ShouldStop& stop, juce::MemoryBlock& out,
                      juce::String& problem);
} // namespace sfz
