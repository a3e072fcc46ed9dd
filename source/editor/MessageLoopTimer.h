#pragma once

#include <functional>
#include <memory>

/** A timer that fires on the message thread from the message loop's own wait, with no timer
    thread between: the loop sleeps until the deadline and runs `onFire` when it wakes. The
    editor's frame clock uses it, so that a frame costs one wake of the message thread and
    nothing else (JUCE's timer thread wakes several times for each callback it posts).
    Message thread only; `onFire` is filled and cleared by the owner. */
class MessageLoopTimer
{
public:
    virtual ~MessageLoopTimer() = default;

    /** Fires every `periodMs` milliseconds from now on, the grid kept by the clock (a late wake
        does not move later deadlines). Replaces whatever was armed. */
    virtual void startPeriodic (double periodMs) = 0;
    /** Fires once, `delayMs` milliseconds from now. Replaces whatever was armed. */
    virtual void startOnce (double delayMs) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    std::function<void()> onFire;
};

/** The platform's timer; nullptr where the message loop cannot wait on one (the caller then
    keeps a juce::Timer). */
std::unique_ptr<MessageLoopTimer> createMessageLoopTimer();

/** Runs a callback on the message thread, from the message loop's own wait, whenever a descriptor
    becomes readable, until destroyed. The callback must empty the descriptor, or the loop spins.
    Message thread only. */
class MessageLoopWatch
{
public:
    virtual ~MessageLoopWatch() = default;
};

/** Watches `descriptor` (which stays the caller's); nullptr where the message loop cannot wait on
    one, or for a negative descriptor. */
std::unique_ptr<MessageLoopWatch> watchMessageLoopDescriptor (int descriptor, std::function<void()> onReadable);
