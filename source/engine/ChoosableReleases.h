#pragma once

#include "engine/LeavableWorker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The longest tail among the sampled instruments there are to choose, so that the tail the
    host reads covers them before they are chosen (some hosts read it once). Each .sfz text is
    read once: as many as fit in a read budget on the calling thread (the first choice, so the
    first tail a host reads is already complete), the rest on a thread of their own, since a text
    can be large (up to 64 MiB with its #include files) or lie on a slow disk. Any thread. */
class ChoosableReleases
{
public:
    ~ChoosableReleases();

    /** Reads the texts that were not read yet: on this thread until budgetMs is spent, the rest
        queued for the reading thread (this returns without waiting for them). One that cannot be
        read now is tried again at the next call. */
    void read (const std::vector<juce::File>& sfzFiles, int budgetMs = 0);

    /** Whether read has been called (any thread). */
    bool wasAsked() const { return asked.load(); }

    /** The longest tail read so far, in seconds (0 before any). */
    float longest() const { return shared->longest.load(); }

    /** For tests: no read is queued or running. */
    bool isIdle() const { return worker.isIdle(); }

private:
    /** What the reading thread shares with this object, which may go before the thread ends. */
    struct Shared
    {
        std::mutex lock;
        juce::StringArray read; // the texts read (under lock)
        std::atomic<float> longest { 0.0f };
        std::atomic<bool> gone { false }; // a read stops at its next line

        bool wasRead (const juce::String& path);
        void add (const juce::String& path, float tail);
    };

    std::shared_ptr<Shared> shared { std::make_shared<Shared>() };
    std::atomic<bool> asked { false };
    harmolux::LeavableWorker worker;
};
