#pragma once

#include "editor/FramePacer.h"
#include "editor/MessageLoopTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Drives a FramePacer: the display's blanks call verticalBlank() and the pacer's stand-in timer
    calls timerFired(). Where the platform has a MessageLoopTimer both are such timers, the blank
    one running at the refresh rate of the display the component is on (JUCE's own blanks on
    Linux are a timer too, but one on JUCE's timer thread, which then costs that thread several
    wakes a frame); elsewhere they are JUCE's VBlankAttachment and a juce::Timer.
    Fills the pacer's rearmTimer and setBlanksRunning (the blanks stop while the frames rest) and
    clears them when destroyed; destroying the clock stops the frames. Message thread only. */
class FrameClock : private juce::Timer
{
public:
    FrameClock (juce::Component& component, FramePacer& pacer);
    ~FrameClock() override;

    /** Reads the blank rate again (the window was resized, moved or put on another screen). */
    void displayMayHaveChanged();

    /** The blank period in use, in milliseconds (0 while JUCE's own blanks drive the pacer). */
    double blankPeriodMs() const noexcept { return periodMs; }

private:
    void timerCallback() override { pacer.timerFired(); }
    double displayBlankPeriodMs() const;

    juce::Component& component;
    FramePacer& pacer;
    std::unique_ptr<MessageLoopTimer> blanks, standIn;
    std::unique_ptr<juce::VBlankAttachment> attachment;
    double periodMs = 0.0;
    bool blanksWanted = true; // false while the pacer's frames rest
};
