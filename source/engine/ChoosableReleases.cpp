#include "engine/ChoosableReleases.h"

#include "engine/CrashHandler.h"
#include "instruments/sfz/SfzInstrument.h"

ChoosableReleases::~ChoosableReleases()
{
    shared->gone = true;
    worker.stop();
}

void ChoosableReleases::read (const std::vector<juce::File>& sfzFiles)
{
    if (sfzFiles.empty())
        return; // no thread for a machine with no sampled instruments
    worker.post ([state = shared, sfzFiles]
    {
        harmolux::prepareThreadForCrashes();
        for (const auto& file : sfzFiles)
        {
            const auto path = file.getFullPathName();
            if (state->read.contains (path))
                continue;
            // The text alone tells the release; no samples are read.
            const auto release = sfz::longestReleaseOf (file, [&gone = state->gone] { return gone.load(); });
            if (! release.has_value())
                continue;
            state->read.add (path);
            float known = state->longest.load();
            while (*release > known && ! state->longest.compare_exchange_weak (known, *release))
            {
            }
        }
    });
}
