#include "instruments/sfz/SfzFileRead.h"

#include <atomic>
#include <memory>

namespace sfz
{
namespace
{
/** Shared, so a load still calling the function keeps it alive while a test clears it. */
std::shared_ptr<const ReadPause> readPause;
} // namespace

void setReadPauseForTests (ReadPause pause)
{
    std::atomic_store (&readPause, pause ? std::make_shared<const ReadPause> (std::move (pause)) : nullptr);
}

void pauseBeforeRead (const juce::File& file, const ShouldStop& stop)
{
    if (const auto pause = std::atomic_load (&readPause))
        (*pause) (file, stop);
}

harmolux::RegularFileFault readRegularFile (const juce::File& file, juce::int64 maxBytes, const ShouldStop& stop, juce::MemoryBlock& out,
                      juce::String& problem)
{
    return harmolux::readRegularFile (file, maxBytes, [&file, &stop]
    {
        pauseBeforeRead (file, stop);
        return stop && stop();
    }, out, problem);
}
} // namespace sfz
