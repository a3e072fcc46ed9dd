// The live output on Linux: the window is drawn into an image on the message thread at the frame
// pace and published through one POSIX shared-memory sender per alpha mode (SharedFrameSender).

#include "capture/LiveOutput.h"

#include "capture/LiveFramePixels.h"
#include "capture/SharedFrameSender.h"
#include "capture/WindowCapture.h"
#include "capture/X11Display.h"
#include "engine/BackgroundJobs.h"
#include "engine/Log.h"

#include <cstring>

namespace
{
juce::String errorCode (int errorNumber)
{
    return "(0x" + juce::String::toHexString ((juce::uint32) errorNumber).paddedLeft ('0', 8) + ")";
}

class SharedMemoryLiveOutput final : public LiveOutput, private juce::Timer
{
public:
    ~SharedMemoryLiveOutput() override { stop(); }

    bool start (juce::ComponentPeer* peer, int cropTop, const juce::String& senderName, int alphaMode,
                juce::String& error) override
    {
        if (peer == nullptr)
        {
            error = "No window to publish.";
            return false;
        }
        stop();
        window = &peer->getComponent();
        topCrop = cropTop;
        lastContentWidth = lastContentHeight = 0;
        frameCount = 0;
        published = false;

        straightActive = alphaMode != 1;
        premultipliedActive = alphaMode != 0;
        straightName = senderName;
        premultipliedName = senderName + " Premultiplied";

        if (! windowCaptureSupported())
        {
            error = "Live output needs an X11 desktop.";
            window = nullptr;
            return false;
        }

        harmolux::disablePowerThrottling();
        exemptionHeld = true;

        const auto bounds = windowPhysicalBounds (*window);
        lastContentWidth = bounds.getWidth() & ~1;
        lastContentHeight = bounds.getHeight() & ~1;
        if (lastContentWidth == 0 || lastContentHeight == 0)
        {
            error = "The Harmolux window is too small to publish.";
            stop();
            return false;
        }

        const int rows = livepixels::cropRows (topCrop, windowScale (*window), lastContentHeight);
        const int width = lastContentWidth, height = juce::jmax (2, lastContentHeight - rows);
        int errorNumber = 0;
        if ((straightActive && ! straight.open (straightName.toStdString(), false, width, height, errorNumber))
            || (premultipliedActive && ! premultiplied.open (premultipliedName.toStdString(), true, width, height, errorNumber)))
        {
            error = "Could not create the shared memory for live output " + errorCode (errorNumber) + ".";
            stop();
            return false;
        }

        running = true;
        startTimerHz (60);
        logMessage ("Live output: started, publishing as " + namesText() + ".");
        return true;
    }

    bool stop() override
    {
        if (window == nullptr && ! running && ! exemptionHeld)
            return false;
        stopTimer();
        straight.close();
        premultiplied.close();
        if (exemptionHeld)
        {
            exemptionHeld = false;
            harmolux::restorePowerThrottling();
        }
        if (running)
        {
            running = false;
            logMessage ("Live output: stopped after " + juce::String (frameCount) + " frames.");
        }
        window = nullptr;
        capture.close();
        const bool had = published;
        published = false;
        return had;
    }

    bool isRunning() const override { return running; }
    bool hasPublished() const override { return published; }

    void setCropTop (int cropTop) override { topCrop = cropTop; }

    /** One frame now, outside the frame pace (tests and benchmarks drive it this way). */
    void publishFrame() { timerCallback(); }

private:
    juce::String namesText() const
    {
        juce::StringArray names;
        if (straightActive)
            names.add ("\"" + straightName + "\"");
        if (premultipliedActive)
            names.add ("\"" + premultipliedName + "\"");
        return names.joinIntoString (" + ");
    }

    void timerCallback() override
    {
        if (! running || window == nullptr)
            return;
        const auto bounds = windowPhysicalBounds (*window);
        const int evenWidth = bounds.getWidth() & ~1, evenHeight = bounds.getHeight() & ~1;
        if (evenWidth < 2 || evenHeight < 2)
            return;
        if (evenWidth != lastContentWidth || evenHeight != lastContentHeight)
        {
            // The window was resized: this frame is dropped, the next one goes out at the new size.
            lastContentWidth = evenWidth;
            lastContentHeight = evenHeight;
            return;
        }

        const double scale = windowScale (*window);
        const int rows = livepixels::cropRows (topCrop, scale, evenHeight);
        const int width = evenWidth, height = evenHeight - rows;
        if (width < 2 || height < 2)
            return;
        // Drawn, never read from the server: the senders carry the window's transparency.
        if (! capture.isOpen() || capture.getCrop() != rows || capture.getWidth() != width || capture.getHeight() != height)
            if (! capture.open (*window, scale, rows, width, height, 1, false))
                return;
        int stride = 0;
        const uint8_t* pixels = capture.grab (0, stride);
        if (pixels == nullptr)
            return;

        for (auto* sender : { &straight, &premultiplied })
        {
            if ((sender == &straight && ! straightActive) || (sender == &premultiplied && ! premultipliedActive))
                continue;
            if (sender->width() != width || sender->height() != height)
            {
                int errorNumber = 0;
                if (! sender->resize (width, height, errorNumber))
                {
                    logMessage ("Live output: could not resize " + juce::String (sender->objectName()) + " "
                                + errorCode (errorNumber) + "; frames are skipped.");
                    return;
                }
            }
        }

        if (premultipliedActive)
            premultiplied.publish ([&] (uint8_t* destination, int destinationStride)
                                   { livepixels::copyRows (pixels, stride, destination, destinationStride, width, height); });
        if (straightActive)
            straight.publish ([&] (uint8_t* destination, int destinationStride)
                              { livepixels::copyRowsUnpremultiplied (pixels, stride, destination, destinationStride, width, height); });

        if (! published)
        {
            published = true;
            logMessage ("Live output: first frame published as " + namesText() + " (" + juce::String (width) + "x"
                        + juce::String (height) + ").");
        }
        ++frameCount;
    }

    juce::Component::SafePointer<juce::Component> window;
    WindowCapture capture; // its image is drawn into again every frame
    int topCrop = 0;
    int lastContentWidth = 0, lastContentHeight = 0;
    bool straightActive = false, premultipliedActive = false;
    juce::String straightName, premultipliedName;
    SharedFrameSender straight, premultiplied;
    bool running = false, published = false, exemptionHeld = false;
    juce::int64 frameCount = 0;
};
} // namespace

bool windowCaptureSupported()
{
    static const bool supported = x11DisplayReachable();
    return supported;
}

std::unique_ptr<LiveOutput> createLiveOutput()
{
    if (! windowCaptureSupported())
        return nullptr;
    return std::make_unique<SharedMemoryLiveOutput>();
}

juce::String liveOutputName()
{
    return "Shared memory";
}

void publishLiveOutputFrame (LiveOutput& output)
{
    if (auto* shared = dynamic_cast<SharedMemoryLiveOutput*> (&output))
        shared->publishFrame();
}
