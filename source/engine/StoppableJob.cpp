/*
 * Runs one job on its own thread; started and stopped are plain bools, so one owner thread calls
 * begin and stop, while the atomic stopFlag is shared with the job.
 */
#include "engine/StoppableJob.h"

#include "engine/CrashHandler.h"

namespace harmolux
{
bool StoppableJob::begin (Job job)
{
    if (started || stopped || ! job)
        return false;
    started = true;
    thread = std::thread ([this, job = std::move (job)]
    {
        prepareThreadForCrashes();
        job (stopFlag);
    });
    return true;
}

void StoppableJob::stop()
{
    stopped = true;
    stopFlag = true;
    if (thread.joinable())
        thread.join();
}
} // namespace harmolux
