#pragma once

#include <functional>

/** Decides when the editor's tick runs. The display's vertical blank drives it ("Match display"),
    at most once per 58/9 ms, so a 240 Hz display ticks on every second blank. A self-re-arming
    timer on a 16.667 ms grid stands in when no vertical blank came for 100 ms (window hidden,
    display asleep), and drives the tick alone in the fixed "60 fps" mode. The grid deadlines are
    computed from the previous deadline, so the timer does not drift; a timer more than two frames
    late moves the grid to now instead of firing a burst of catch-up ticks.

    One clock at a time: while the blanks drive the tick the timer only wakes when it would have
    to stand in (100 ms after the last blank), not on every grid step.

    Rest: after a run of frames that changed nothing (the tick says so through frameSettled) the
    fast clock stops: the blanks are switched off and the timer alone runs the tick every
    restTickMs, for what must still be polled (the output watchdog, the device checks, a window
    minimised or shown). Anything that can change the picture calls wake(), which starts the
    fast clock again at once; a tick at rest that finds a change wakes it too.

    The clock and the actions are injected so that the pacing can be tested without a display.
    Message thread only. */
class FramePacer
{
public:
    /** High-resolution clock in milliseconds. */
    std::function<double()> now;
    /** One frame of work. It calls beginFrame() first. */
    std::function<void()> tick;
    /** Puts the frame on the screen now (after each paced tick). */
    std::function<void()> presentFrame;
    /** Restarts the timer with this interval in milliseconds. */
    std::function<void (int)> rearmTimer;
    /** Whether the display reports its refresh rate (asked once; empty counts as yes). Without
        one JUCE sends "vertical blanks" at a made-up 100 Hz (Xvfb, some remote desktops): they
        are ignored and the timer's 60 Hz grid drives the tick, so no frame runs more often
        than the chosen rate. */
    std::function<bool()> displayReportsRefreshRate;
    /** Gives displays without a refresh rate the 60 Hz frame rate, so that the window's blanks
        (a plain timer on Linux) come at the frame rate and drive the tick as the only clock;
        false when that is not possible. Asked once, only when the display reports no rate. The
        real one is set by the constructor (pinMissingDisplayRefreshRates); tests replace it. */
    std::function<bool()> pinMissingRefreshRate;
    /** Starts (true) or stops the display's blanks; the frame clock fills it. */
    std::function<void (bool)> setBlanksRunning;
    /** The frames came to rest (true) or run again (false); called after the clocks changed. */
    std::function<void (bool)> restChanged;

    FramePacer();

    /** Asks once whether the display reports its refresh rate, and pins the frame rate when it
        does not. The editor calls it before its window reads the display: a window keeps the
        blank rate it read until it is next moved or resized, so a pin made at the first blank
        can leave it on 100 Hz blanks for good. The first blank asks when nobody did. */
    void readDisplayRefreshRate();
    /** The timer callback: ticks when the timer drives this frame, then re-arms on the grid. */
    void timerFired();
    /** The vertical-blank callback. */
    void verticalBlank();
    /** Step 1 of every tick: records the frame's start and sets the process-wide frame time. */
    double beginFrame();
    /** The tick's last step: whether its frame left everything as it was. stillFramesToRest
        still frames in a row put the frames to rest (never in the fixed "60 fps" mode); a frame
        that changed something ends the rest. */
    void frameSettled (bool still);
    /** Something may change the picture: the frames run again at once. With `tickNow` (a change
        nothing else will tick for, such as a note from the audio side) the resting pacer also
        runs a tick right away instead of waiting for the next blank; never inside a tick. */
    void wake (bool tickNow);
    bool isResting() const noexcept { return resting; }

    double nextDeadlineMs = 0.0;
    double lastVBlankMs = 0.0;
    double lastTickMs = 0.0;
    bool inVBlankTick = false;

    static constexpr double gridMs = 50.0 / 3.0;
    static constexpr double rebaseAfterLateMs = 100.0 / 3.0;
    static constexpr double vblankTimeoutMs = 100.0;
    static constexpr double minVBlankTickGapMs = 58.0 / 9.0;
    /** With a pinned rate the window keeps its old 100 Hz blanks until it next reads the
        display: ticks stay this far apart, so the tick never runs faster than the frame rate. */
    static constexpr double minPinnedTickGapMs = gridMs - 4.0;
    /** Half a second of 60 Hz frames without a change before the frames rest. */
    static constexpr int stillFramesToRest = 30;
    /** The tick's period at rest: 10 Hz, which is also the longest frame step updateFrameDelta
        accepts, so the frame counters (once a second, every 30 s) keep counting real time. */
    static constexpr double restTickMs = 100.0;

    /** The interval a timer restarted at `nowMs` waits for `deadlineMs`: rounded to the nearest
        millisecond (halves to even), at least 1. */
    static int intervalUntil (double deadlineMs, double nowMs);

    /** Sets `hz` as the refresh rate of every display that reports none; true when every
        display has a rate afterwards. Message thread. */
    static bool pinMissingDisplayRefreshRates (double hz);

private:
    void runTick();
    void enterRest();
    void leaveRest();
    bool resting = false, inTick = false;
    int stillFrames = 0;
    int refreshRateKnown = -1; // -1 not asked yet, 0 none, 1 reported, 2 pinned by us

};
