#pragma once

#include "engine/LeavableWorker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** The longest release among the sampled instruments there are to choose, so that the tail
    covers them before they are chosen (some hosts read it once). Each .sfz text is read once, on
    a thread of its own: a text can be large (up to 64 MiB with its #include files) or lie on a slow
    disk, and the choice is applied from the message thread and from a host's prepare call, on
    whatever thread the host makes that. Any thread. */
class ChoosableReleases
{
public:
    ~ChoosableReleases();

    /** Queues the reading of those texts that were not read yet and returns at once; one that
        cannot be read now is tried again at the next call. */
    void read (const std::vector<juce::File>& sfzFiles);

    /** The longest release read so far, in seconds (0 before any). */
    float longest() const { return shared->longest.load(); }

    /** For tests: no read is queued or running. */
    bool isIdle() const { return worker.isIdle(); }

private:
    /** What the reading thread shares with this object, which may go before the thread ends. */
    struct Shared
    {
        juce::StringArray read; // the texts read (reading thread only)
        std::atomic<float> longest { 0.0f };
        std::atomic<bool> gone { false }; // a read stops at its next line
    };

    std::shared_ptr<Shared> shared { std::make_shared<Shared>() };
    harmolux::LeavableWorker worker;
};
