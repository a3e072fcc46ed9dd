#pragma once

#include "engine/RegularFileRead.h"

#include <functional>

namespace sfz
{
/** Asked now and then while an instrument loads; returning true abandons the load. */
using ShouldStop = std::function<bool()>;

/** For tests: called on the loading thread with the file and the load's `stop` before each chunk
    a load reads from a file (an .sfz text, an include or a sample). It may block, standing in for
    a disk that has stalled, or wait until `stop` says yes, standing in for a read that is slow
    until the load is abandoned. None is set in the program; set it before a load starts and
    clear it after. */
using ReadPause = std::function<void (const juce::File&, const ShouldStop& stop)>;
void setReadPauseForTests (ReadPause pause);

/** Calls the function set for tests, if any (the readers call it before each chunk). */
void pauseBeforeRead (const juce::File& file, const ShouldStop& stop);

using harmolux::isRegularFile;

/** harmolux::readRegularFile for a load: the pause for tests, then `stop`, before each chunk. */
harmolux::RegularFileFault readRegularFile (const juce::File& file, juce::int64 maxBytes, const ShouldStop& stop, juce::MemoryBlock& out,
                      juce::String& problem);
} // namespace sfz
