/*
 * Each step compares the block counter with the last one seen and moves the clocks for silence,
 * the last block and the current run. A reopen action sets a latch that makes later steps return
 * early, so the caller must answer it with reopenFinished or the watching stays halted.
 */
#include "editor/OutputWatchdog.h"

#include <algorithm>

OutputWatchdog::Action OutputWatchdog::step (uint32_t blockCount, double nowMs, bool deviceOpen, bool mayReopen)
{
    const bool watcherWasAway = ! started || nowMs - lastStepMs >= breakMs;
    started = true;
    lastStepMs = nowMs;
    if (reopening)
        return Action::none;

    if (! deviceOpen)
    {
        lastCount = blockCount;
        silentSinceMs = lastBlockMs = runStartMs = nowMs;
        return Action::none;
    }

    if (blockCount != lastCount)
    {
        lastCount = blockCount;
        if (nowMs - lastBlockMs >= breakMs)
            runStartMs = nowMs; // a new run begins after a pause
        lastBlockMs = silentSinceMs = nowMs;
        if ((attemptsMade > 0 || gaveUp) && nowMs - runStartMs >= steadyRunMs)
        {
            attemptsMade = 0;
            gaveUp = false;
        }
        return Action::none;
    }

    // Nothing arrived. Silence is only counted while the watcher could see it.
    if (watcherWasAway)
        silentSinceMs = std::max (silentSinceMs, nowMs);
    if (gaveUp || nowMs - silentSinceMs < stopAfterMs)
        return Action::none;
    if (attemptsMade >= maxAttempts)
    {
        gaveUp = true;
        return Action::giveUp;
    }
    // Held back without spending an attempt, so the reopen goes out on the next step that allows
    // it.
    if (! mayReopen)
        return Action::none;
    ++attemptsMade;
    reopening = true;
    return Action::reopen;
}

void OutputWatchdog::reopenFinished (double nowMs)
{
    reopening = false;
    silentSinceMs = nowMs;
    lastStepMs = nowMs;
}

void OutputWatchdog::restart()
{
    // The latch survives the reset, or a second reopen could start beside the running one.
    const bool busy = reopening;
    *this = {};
    reopening = busy;
}
