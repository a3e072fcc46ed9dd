/*
 * Gathers the longest release tail over a list of .sfz files. A call reads what its budget allows
 * and posts the rest to the worker; both paths record results in the shared state, whose path list
 * keeps a finished file from being read twice.
 */
#include "engine/ChoosableReleases.h"

#include "engine/CrashHandler.h"
#include "instruments/sfz/SfzInstrument.h"

ChoosableReleases::~ChoosableReleases()
{
    // Set before the stop, so that a read under way gives up at its next check.
    shared->gone = true;
    worker.stop();
}

bool ChoosableReleases::Shared::wasRead (const juce::String& path)
{
    const std::lock_guard<std::mutex> hold (lock);
    return read.contains (path);
}

void ChoosableReleases::Shared::add (const juce::String& path, float tail)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        read.addIfNotAlreadyThere (path);
    }
    float known = longest.load();
    // A failed exchange reloads the known value, so a longer tail stored by another thread ends
    // the loop instead of being overwritten.
    while (tail > known && ! longest.compare_exchange_weak (known, tail))
    {
    }
}

void ChoosableReleases::read (const std::vector<juce::File>& sfzFiles, int budgetMs)
{
    // The text alone tells the tail; of the samples only the headers of those that play to their
    // end are read.
    asked = true;
    std::vector<juce::File> left;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, budgetMs);
    const auto outOfTime = [giveUpAt] { return juce::Time::getMillisecondCounterHiRes() >= giveUpAt; };
    for (const auto& file : sfzFiles)
    {
        const auto path = file.getFullPathName();
        if (shared->wasRead (path))
            continue;
        // Without a budget, or once it is spent, the file goes to the worker.
        const auto tail = budgetMs > 0 && ! outOfTime() ? sfz::longestTailOf (file, outOfTime) : std::nullopt;
        if (tail.has_value())
            shared->add (path, *tail);
        else
            left.push_back (file);
    }
    if (left.empty())
        return; // no thread for a machine with no sampled instruments, nor when all were read here
    // Holds the shared state rather than this object, which may be destroyed first.
    worker.post ([state = shared, left]
    {
        harmolux::prepareThreadForCrashes();
        for (const auto& file : left)
        {
            const auto path = file.getFullPathName();
            // Overlapping calls can queue the same file, so it is checked again here.
            if (state->wasRead (path))
                continue;
            const auto tail = sfz::longestTailOf (file, [&gone = state->gone] { return gone.load(); });
            if (tail.has_value())
                state->add (path, *tail);
        }
    });
}
