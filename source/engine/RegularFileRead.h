#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace harmolux
{
/** True for a regular file (devices, FIFOs, sockets and folders are not). */
bool isRegularFile (const juce::File& file);

/** Reads a whole regular file of at most maxBytes in chunks, asking `stop` (when given) before
    each. A device, FIFO or socket is refused before a byte is read (a FIFO is opened without
    waiting for a writer), so a file whose size says nothing (0 for /dev/zero or a FIFO) cannot
    make the read block or run without end. On failure returns false with a short reason: "does
    not exist", "is a folder", "is not a regular file", "is too large", "was abandoned" or
    "cannot be read: <why>". */
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, const std::function<bool()>& stop,
                      juce::MemoryBlock& out, juce::String& problem);
} // namespace harmolux
