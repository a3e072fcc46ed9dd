#include "engine/BackgroundJobs.h"
#include "engine/CrashHandler.h"

#include "engine/ModulePin.h"

#include <juce_core/juce_core.h>

#include <atomic>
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
    backgroundPool().addJob ([job = std::move (job)]
    {
        harmolux::prepareThreadForCrashes();
        job();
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
