#include "editor/FramePacer.h"

#include "look/FramePacing.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

FramePacer::FramePacer()
{
    pinMissingRefreshRate = [] { return pinMissingDisplayRefreshRates (1000.0 / gridMs); };
}

bool FramePacer::pinMissingDisplayRefreshRates (double hz)
{
    // Without a rate from the display (Xvfb, some remote desktops) each window's blank timer
    // falls back to 100 Hz. The displays are JUCE's cached copy; a window reads its rate from
    // them when it is created and whenever it is moved or resized. A refresh of the display list
    // (a monitor change) drops the pinned rate again and the window goes back to 100 Hz.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    if (displays.displays.isEmpty())
        return false;
    for (auto& display : displays.displays)
        if (display.verticalFrequencyHz.value_or (0.0) <= 0.0)
            display.verticalFrequencyHz = hz;
    return true;
}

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
    if (fixedFrameRate() != 1 && after - lastVBlankMs < vblankTimeoutMs)
    {
        // The blanks drive the tick: wake only when they would have been missing for 100 ms.
        // When the timer then takes over, its old deadline is far behind and the grid re-bases.
        if (rearmTimer)
            rearmTimer (intervalUntil (lastVBlankMs + vblankTimeoutMs, after));
        return;
    }
    const double base = (after - nextDeadlineMs > rebaseAfterLateMs) ? after : nextDeadlineMs;
    nextDeadlineMs = base + gridMs;
    if (rearmTimer)
        rearmTimer (intervalUntil (nextDeadlineMs, after));
}

void FramePacer::readDisplayRefreshRate()
{
    if (refreshRateKnown >= 0)
        return;
    if (! displayReportsRefreshRate || displayReportsRefreshRate())
        refreshRateKnown = 1;
    else
        refreshRateKnown = (pinMissingRefreshRate && pinMissingRefreshRate()) ? 2 : 0;
}

void FramePacer::verticalBlank()
{
    if (fixedFrameRate() == 1)
        return;
    readDisplayRefreshRate();
    if (refreshRateKnown == 0)
        return;
    const double t = now();
    lastVBlankMs = t;
    // Each blank pushes the stand-in timer to 100 ms after it, so while the blanks come the
    // timer never fires. The blank arrives inside the timer thread's own round of callbacks, so
    // moving the deadline costs that thread no wake-up of its own.
    if (rearmTimer)
        rearmTimer ((int) vblankTimeoutMs);
    if (t - lastTickMs < (refreshRateKnown == 2 ? minPinnedTickGapMs : minVBlankTickGapMs))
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
