#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace harmolux
{
/** True for a regular file (devices, FIFOs, sockets and folders are not). */
bool isRegularFile (const juce::File& file);

/** Why a whole-file read failed; callers that word a fault their own way switch on this, never
    on the reason's text. */
enum class RegularFileFault
{
    none,
    missing,
    folder,
    notRegular,
    tooLarge,
    abandoned,
    unreadable
};

/** Reads a whole regular file of at most maxBytes in chunks, asking `stop` (when given) before
    each. A device, FIFO or socket is refused before a byte is read (a FIFO is opened without
    waiting for a writer), so a file whose size says nothing (0 for /dev/zero or a FIFO) cannot
    make the read block or run without end. Returns RegularFileFault::none on success; otherwise
    the fault with a short reason: "does not exist", "is a folder", "is not a regular file", "is
    too large", "was abandoned" or "cannot be read: <why>". */
RegularFileFault readRegularFile (const juce::File& file, juce::int64 maxBytes, const std::function<bool()>& stop,
                      juce::MemoryBlock& out, juce::String& problem);
} // namespace harmolux
