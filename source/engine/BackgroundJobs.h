#pragma once

#include <functional>

namespace harmolux
{
/** Queues a slow job (network, files) on the process-wide pool of two background threads, made
    on first use (after pinning this module) and kept until the process ends. Returns at once; an
    empty job is ignored. A job reports back to the message thread itself. */
void runBackgroundJob (std::function<void()> job);

/** Whether the pool exists yet (for tests). */
bool backgroundPoolExists();

/** Jobs queued or running now (for tests, which let them end before the process does: a job
    still running while the process's statics are destroyed can crash it). */
int backgroundJobsPending();

/** Waits up to `timeoutMs` until no background job is queued or running; true when none is left.
    Never from a background job. */
bool waitForBackgroundJobs (int timeoutMs);

/** For a job queued while the program shuts down (the final analytics batch): when the process
    exits, it first waits up to `exitWaitMs` for the jobs still queued or running. The wait runs
    ahead of the destruction of every static made before this call (exit handlers and static
    destructors run in the reverse order of their registration), so such a job cannot outlive
    the statics it uses. Does nothing before the pool exists. */
void finishBackgroundJobsBeforeExit();
constexpr int exitWaitMs = 2000;

/** Counted switch that keeps the system from slowing the process while a video take or the live
    output runs. Here it only counts its holders: there is no platform effect on Linux. */
void disablePowerThrottling();
void restorePowerThrottling();
/** Holders now, and how many times the platform state was switched off / back on (for tests). */
int powerThrottlingHolders();
int powerThrottlingSwitchCount (bool toOff);
} // namespace harmolux
