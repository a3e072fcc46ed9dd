#include "editor/FrameClock.h"

FrameClock::FrameClock (juce::Component& c, FramePacer& p) : component (c), pacer (p)
{
    blanks = createMessageLoopTimer();
    standIn = blanks != nullptr ? createMessageLoopTimer() : nullptr;
    // Both timers or neither: the fallback below drops a lone one, which also makes
    // displayMayHaveChanged do nothing.
    if (blanks != nullptr && standIn != nullptr)
    {
        blanks->onFire = [this] { pacer.verticalBlank(); };
        standIn->onFire = [this] { pacer.timerFired(); };
        pacer.rearmTimer = [this] (int ms) { standIn->startOnce ((double) ms); };
        pacer.setBlanksRunning = [this] (bool run)
        {
            blanksWanted = run;
            if (run)
                displayMayHaveChanged();
            else
                blanks->stop();
        };
        // The pacer re-arms this timer only from its own callbacks, so the first shot is started
        // here.
        standIn->startOnce (16.0);
        displayMayHaveChanged();
        return;
    }
    blanks.reset();
    standIn.reset();
    pacer.rearmTimer = [this] (int ms) { startTimer (ms); };
    startTimer (16);
    attachment = std::make_unique<juce::VBlankAttachment> (&component, [this] { pacer.verticalBlank(); });
}

FrameClock::~FrameClock()
{
    // The pacer is only referenced and may outlive the clock, so its callbacks into this object
    // are cleared first.
    pacer.rearmTimer = nullptr;
    pacer.setBlanksRunning = nullptr;
    attachment.reset();
    blanks.reset();
    standIn.reset();
    stopTimer();
}

double FrameClock::displayBlankPeriodMs() const
{
    // The rate JUCE's own blanks would use: the display's, or 100 Hz when it reports none (the
    // pacer pins such displays to its frame rate before the window is sized).
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (component.getScreenBounds());
    const double hz = display != nullptr ? display->verticalFrequencyHz.value_or (0.0) : 0.0;
    // A rate of 59.94 Hz rounds to 60, giving about 16.67 ms.
    const int rounded = juce::roundToInt (hz);
    return 1000.0 / (rounded > 0 ? rounded : 100);
}

void FrameClock::displayMayHaveChanged()
{
    if (blanks == nullptr || ! blanksWanted)
        return;
    const double period = displayBlankPeriodMs();
    // Restarting at an unchanged period would needlessly shift the next blank.
    if (period == periodMs && blanks->isRunning())
        return;
    periodMs = period;
    blanks->startPeriodic (periodMs);
}
