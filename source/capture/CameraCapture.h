#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

/** One camera source: opens a camera of the camera list on a thread of its own, turns each frame
    into an opaque ARGB image and holds only the newest one. Errors come back as whole sentences
    through the callback given to start, on the message thread, and are written to the log.

    The message thread makes, starts and polls a capture; closing a camera can take a while, so
    its owner hands it to the capture reaper (CaptureReaper::reap) instead of deleting it. */
class CameraCapture
{
public:
    virtual ~CameraCapture() = default;

    /** Stops a running capture completely, then opens the camera at that index of the camera
        list (below 0: the first; beyond the list: the last) on the capture thread. Always true. */
    virtual bool start (int deviceIndex, std::function<void (const juce::String&)> onError) = 0;

    /** Asks the capture thread to end without waiting for it; a read in progress returns at once.
        Any thread; harmless when nothing runs. */
    virtual void requestStop() = 0;

    /** Ends the capture thread, waiting for it however long it takes, and drops the newest frame. */
    virtual void stop() = 0;

    /** The thread is reading frames. */
    virtual bool isStreaming() const = 0;

    /** Frames published since the capture was made; never reset. */
    virtual juce::int64 frameCount() const = 0;

    /** The newest frame, shared read-only; null before the first frame and after stop. */
    virtual juce::Image latestFrame() const = 0;

    /** A new, idle capture over the camera backend in use (the platform's unless a test set its
        own). Opens nothing. */
    static std::unique_ptr<CameraCapture> create();
};
