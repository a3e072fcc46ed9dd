#pragma once

#include "capture/CameraCapture.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

/** The process-wide thread that stops and deletes camera captures, so the message thread never
    waits for a camera to close. Every editor in the process shares it; it is made on the first
    hand-over (after pinning this module, as its thread outlives any one editor) and runs until
    the process ends. Captures are stopped one at a time, the most recently handed over first. */
class CaptureReaper : private juce::Thread
{
public:
    /** Asks the capture to stop at once, then queues it for the reaper thread, which it starts on
        the first capture. A null capture only makes sure the reaper exists. Returns at once. */
    static void reap (std::unique_ptr<CameraCapture> capture);

    /** The process-wide reaper, made on the first call. */
    static CaptureReaper& instance();

    /** An own reaper (tests); the process-wide one lasts until the process ends. */
    CaptureReaper();
    ~CaptureReaper() override;

    void handOver (std::unique_ptr<CameraCapture> capture);
    bool isRunning() const { return isThreadRunning(); }
    /** Captures handed over and not yet deleted. */
    int pending() const;

private:
    void run() override;

    mutable std::mutex queueLock;
    std::vector<std::unique_ptr<CameraCapture>> queue;
    int inHand = 0; // taken from the queue, being stopped (guarded by queueLock)

    JUCE_DECLARE_NON_COPYABLE (CaptureReaper)
};
