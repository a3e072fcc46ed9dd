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
    const FlagRestorer restore { inTick, inTick };
    inTick = true;
    if (tick)
        tick();
    if (presentFrame)
        presentFrame();
}

void FramePacer::frameSettled (bool still)
{
    if (! still)
    {
        stillFrames = 0;
        if (resting)
            leaveRest();
        return;
    }
    // The fixed "60 fps" mode counts every tick as one frame: ticks at rest would slow its
    // once-a-second checks sixfold, so that mode never rests.
    if (resting || fixedFrameRate() == 1 || ++stillFrames < stillFramesToRest)
        return;
    enterRest();
}

void FramePacer::enterRest()
{
    resting = true;
    if (setBlanksRunning)
        setBlanksRunning (false);
    // The timer's next firing is the first tick at rest (a timer firing now re-arms for the
    // same period after its tick).
    if (rearmTimer)
        rearmTimer ((int) restTickMs);
    if (restChanged)
        restChanged (true);
}

void FramePacer::leaveRest()
{
    resting = false;
    stillFrames = 0;
    const double t = now();
    // The first frame after rest steps one 60 Hz frame, not the time spent resting: an
    // animation starting now starts from its beginning.
    lastTickMs = t - gridMs;
    if (setBlanksRunning)
        setBlanksRunning (true);
    if (fixedFrameRate() == 1 || refreshRateKnown == 0)
    {
        nextDeadlineMs = t + gridMs;
        if (rearmTimer)
            rearmTimer (intervalUntil (nextDeadlineMs, t));
    }
    else
    {
        // The blanks take over from their next one; the timer stands in if none comes.
        lastVBlankMs = t;
        if (rearmTimer)
            rearmTimer ((int) vblankTimeoutMs);
    }
    if (restChanged)
        restChanged (false);
}

void FramePacer::wake (bool tickNow)
{
    if (! resting)
    {
        stillFrames = 0;
        return;
    }
    leaveRest();
    if (tickNow && ! inTick)
        runTick();
}

void FramePacer::timerFired()
{
    if (resting)
    {
        runTick();
        if (resting && rearmTimer)
            rearmTimer ((int) restTickMs);
        return;
    }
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
    if (fixedFrameRate() == 1 || resting)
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
