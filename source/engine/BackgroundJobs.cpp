#include "engine/BackgroundJobs.h"
#include "engine/CrashHandler.h"

#include "engine/ModulePin.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace harmolux
{
namespace
{
std::atomic<bool> poolMade { false };

juce::ThreadPool& backgroundPool()
{
    // Lives until the process ends (this module is pinned first, so a host unloading the plug-in
    // cannot take the pool's code away while a job runs).
    static juce::ThreadPool& pool = []() -> juce::ThreadPool&
    {
        pinModule();
        static juce::ThreadPool p (2);
        poolMade = true;
        return p;
    }();
    return pool;
}

std::mutex throttlingLock;
int throttlingHolders = 0;
int switchedOff = 0, switchedBack = 0;
} // namespace

void runBackgroundJob (std::function<void()> job)
{
    if (! job)
        return;
    backgroundPool().addJob ([job = std::move (job)]() mutable
    {
        harmolux::prepareThreadForCrashes();
        job();
        // What the job captured goes now, while the job still counts as pending: the pool
        // destroys its own copy only after taking it off the list, when a wait for the jobs (the
        // one at exit among them) may already have ended.
        job = nullptr;
    });
}

bool backgroundPoolExists()
{
    return poolMade.load();
}

int backgroundJobsPending()
{
    return poolMade.load() ? backgroundPool().getNumJobs() : 0;
}

bool waitForBackgroundJobs (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + (double) juce::jmax (0, timeoutMs);
    while (backgroundJobsPending() > 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= until)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void finishBackgroundJobsBeforeExit()
{
    // The pool must be older than the handler, so that it is still there when the handler runs.
    if (! poolMade.load())
        return;
    // A fresh handler each time, so it runs ahead of the statics made since the last one; a host
    // opening and closing the plug-in all day still registers only a handful.
    static std::atomic<int> registered { 0 };
    if (registered.fetch_add (1) >= 16)
        return;
    std::atexit ([] { waitForBackgroundJobs (exitWaitMs); });
}

void disablePowerThrottling()
{
    const std::lock_guard<std::mutex> guard (throttlingLock);
    if (++throttlingHolders == 1)
        ++switchedOff; // the platform call would go here; Linux has no per-process equivalent
}

void restorePowerThrottling()
{
    const std::lock_guard<std::mutex> guard (throttlingLock);
    if (throttlingHolders <= 0)
    {
        throttlingHolders = 0;
        return;
    }
    if (--throttlingHolders == 0)
        ++switchedBack;
}

int powerThrottlingHolders()
{
    const std::lock_guard<std::mutex> guard (throttlingLock);
    return throttlingHolders;
}

int powerThrottlingSwitchCount (bool toOff)
{
    const std::lock_guard<std::mutex> guard (throttlingLock);
    return toOff ? switchedOff : switchedBack;
}
} // namespace harmolux
