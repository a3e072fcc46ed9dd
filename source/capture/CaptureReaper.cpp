#include "capture/CaptureReaper.h"

#include "engine/CrashHandler.h"
#include "engine/ModulePin.h"

CaptureReaper::CaptureReaper() : juce::Thread ("Harmolux Camera Reaper") {}

CaptureReaper::~CaptureReaper()
{
    // Only at process end (or a test's own reaper): let the thread finish what is queued, then stop.
    signalThreadShouldExit();
    notify();
    stopThread (10000);
}

CaptureReaper& CaptureReaper::instance()
{
    // Thread-safe first call; the thread may outlive every editor, so the module stays loaded.
    static CaptureReaper& reaper = []() -> CaptureReaper&
    {
        harmolux::pinModule();
        static CaptureReaper r; // runs until the process ends
        return r;
    }();
    return reaper;
}

void CaptureReaper::reap (std::unique_ptr<CameraCapture> capture)
{
    instance().handOver (std::move (capture));
}

void CaptureReaper::handOver (std::unique_ptr<CameraCapture> capture)
{
    if (capture == nullptr)
        return;
    capture->requestStop(); // its thread starts winding down now; a waiting read returns
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        queue.push_back (std::move (capture));
    }
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::background);
    notify();
}

int CaptureReaper::pending() const
{
    const std::lock_guard<std::mutex> guard (queueLock);
    return (int) queue.size() + inHand;
}

void CaptureReaper::run()
{
    harmolux::prepareThreadForCrashes();
    for (;;)
    {
        std::unique_ptr<CameraCapture> capture;
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            if (! queue.empty())
            {
                capture = std::move (queue.back());
                queue.pop_back();
                ++inHand;
            }
        }
        if (capture != nullptr)
        {
            capture->stop(); // joins the capture's thread, however long it takes
            capture.reset();
            const std::lock_guard<std::mutex> guard (queueLock);
            --inHand;
            continue;
        }
        if (threadShouldExit())
            return; // an own reaper being destroyed with nothing left to stop
        wait (-1);
    }
}
