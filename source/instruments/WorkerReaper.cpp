#include "instruments/WorkerReaper.h"

#include "engine/ModulePin.h"
#include "engine/CrashHandler.h"

WorkerReaper::WorkerReaper() : juce::Thread ("Harmolux Scan Worker Reaper") {}

WorkerReaper::~WorkerReaper()
{
    // Only at process end: let the thread finish the worker in hand, then stop.
    signalThreadShouldExit();
    wake.signal();
    stopThread (10000);
}

WorkerReaper& WorkerReaper::instance()
{
    // Runs until the process ends, so this module is pinned before the thread starts.
    static WorkerReaper& reaper = []() -> WorkerReaper&
    {
        harmolux::pinModule();
        static WorkerReaper r;
        r.startThread (juce::Thread::Priority::background);
        return r;
    }();
    return reaper;
}

void WorkerReaper::reap (std::unique_ptr<ScannerSuperprocess> worker)
{
    if (worker == nullptr)
        return;
    auto& reaper = instance();
    {
        const std::lock_guard<std::mutex> guard (reaper.lock);
        reaper.workers.push_back (std::move (worker));
    }
    reaper.wake.signal();
}

void WorkerReaper::run()
{
    harmolux::prepareThreadForCrashes();
    while (! threadShouldExit())
    {
        std::unique_ptr<ScannerSuperprocess> worker;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (! workers.empty())
            {
                worker = std::move (workers.back());
                workers.pop_back();
            }
        }
        if (worker != nullptr)
            worker.reset(); // tells the helper to quit and closes the link; may take a while
        else
            wake.wait (-1);
    }
}
