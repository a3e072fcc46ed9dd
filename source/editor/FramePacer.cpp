#include "editor/FramePacer.h"

#include "look/FramePacing.h"

#include <cmath>

namespace
{
/** Restores a flag on every way out of the scope. */
struct FlagRestorer
{
    bool& flag;
    const bool saved;
    ~FlagRestorer() { flag = saved; }
};
} // namespace

int FramePacer::intervalUntil (double deadlineMs, double nowMs)
{
    const double rounded = std::nearbyint (deadlineMs - nowMs); // default rounding: halves to even
    return rounded < 1.0 ? 1 : (int) rounded;
}

void FramePacer::runTick()
{
    if (tick)
        tick();
    if (presentFrame)
        presentFrame();
}

void FramePacer::timerFired()
{
    const double start = now();
    if (fixedFrameRate() == 1 || start - lastVBlankMs >= vblankTimeoutMs)
        runTick();

    const double after = now();
    const double base = (after - nextDeadlineMs > rebaseAfterLateMs) ? after : nextDeadlineMs;
    nextDeadlineMs = base + gridMs;
    if (rearmTimer)
        rearmTimer (intervalUntil (nextDeadlineMs, after));
}

void FramePacer::verticalBlank()
{
    if (fixedFrameRate() == 1)
        return;
    if (refreshRateKnown < 0)
        refreshRateKnown = (! displayReportsRefreshRate || displayReportsRefreshRate()) ? 1 : 0;
    if (refreshRateKnown == 0)
        return;
    const double t = now();
    lastVBlankMs = t;
    if (t - lastTickMs < minVBlankTickGapMs)
        return;

    const FlagRestorer restore { inVBlankTick, inVBlankTick };
    inVBlankTick = true;
    runTick();
}

double FramePacer::beginFrame()
{
    const double t = now();
    const double previous = lastTickMs;
    lastTickMs = t;
    return updateFrameDelta (t, previous);
}
