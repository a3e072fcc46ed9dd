// The live output on Linux: the window is drawn into an image on the message thread at the frame
// pace and published through one POSIX shared-memory sender per alpha mode (SharedFrameSender).
// The copies into the senders run on a worker thread while the message thread draws the next
// frame into the other of two images.

#include "capture/LiveOutput.h"

#include "capture/LiveFramePixels.h"
#include "capture/SharedFrameSender.h"
#include "capture/WindowCapture.h"
#include "capture/X11Display.h"
#include "engine/BackgroundJobs.h"
#include "engine/CrashHandler.h"
#include "engine/Log.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
// Eight hex digits, zero-padded: errno 13 becomes (0x0000000d).
juce::String errorCode (int errorNumber)
{
    return "(0x" + juce::String::toHexString ((juce::uint32) errorNumber).paddedLeft ('0', 8) + ")";
}

// Ties a window to one or two senders. A timer tick measures the window, brings image and senders
// to its size, draws, and leaves a FrameJob that the worker copies out in publishPixels. One job
// is in flight at a time: jobPending is true from the hand-over until the copy has ended, and code
// that resizes a sender or reopens the image first waits for that in waitForPublisher.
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
        // Ends a run that is still going, so that the fields below are not reset under a working
        // publisher thread and a held exemption is given back.
        stop();
        window = &peer->getComponent();
        topCrop = cropTop;
        lastContentWidth = lastContentHeight = 0;
        frameCount = 0;
        published = false;

        // 0 publishes straight alpha, 1 premultiplied, and another value both. For the name A, the
        // premultiplied sender asks for "A Premultiplied".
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
        // Pairs the call above with one restore in stop, which is why the failure paths from here
        // on go through stop.
        exemptionHeld = true;

        const auto bounds = windowPhysicalBounds (*window);
        // Clearing the lowest bit rounds down to an even size: 1281 becomes 1280, and 1 becomes 0,
        // which is refused below.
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
            // The straight sender may already be open when the premultiplied one fails; stop
            // closes both.
            stop();
            return false;
        }
        followSenderNames();

        running = true;
        startPublisher();
        startTimerHz (60);
        logMessage ("Live output: started, publishing as " + namesText() + ".");
        return true;
    }

    // The order matters: without the timer no new job appears, stopPublisher then lets the last
    // copy finish, and only after that may the senders' memory and the images go, since the worker
    // uses both. Returns whether a frame was published since start and clears that flag, so a
    // second call returns false.
    bool stop() override
    {
        if (window == nullptr && ! running && ! exemptionHeld)
            return false;
        stopTimer();
        stopPublisher();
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
            logMessage ("Live output: stopped after " + juce::String (frameCount.load()) + " frames.");
        }
        window = nullptr;
        capture.close();
        return published.exchange (false);
    }

    bool isRunning() const override { return running; }
    bool hasPublished() const override { return published; }

    void setCropTop (int cropTop) override { topCrop = cropTop; }

    /** One frame now, outside the frame pace, published when this returns (tests and
        benchmarks drive it this way). */
    void publishFrame()
    {
        timerCallback();
        waitForPublisher();
    }

    /** The message thread's part of a frame alone: drawn and handed to the worker. */
    void beginFrame() { timerCallback(); }
    void waitForPublisher()
    {
        // Returns at once when no job is pending. Afterwards the worker touches neither the
        // senders nor an image until the next hand-over.
        std::unique_lock<std::mutex> lock (jobLock);
        jobDone.wait (lock, [this] { return ! jobPending; });
    }

private:
    /** Takes the names the senders publish under; a sender that had to take a numbered name
        (another holds the asked one) says so once. */
    void followSenderNames()
    {
        // Storing the taken name makes the next comparison equal, which keeps the message to one
        // per change: if "A" is held elsewhere, it is logged once and the name becomes "A 2".
        const auto follow = [] (bool active, const SharedFrameSender& sender, juce::String& name)
        {
            const auto taken = juce::String (sender.name());
            if (! active || taken == name)
                return;
            logMessage ("Live output: \"" + name + "\" is in use by another sender; publishing as \"" + taken + "\" instead.");
            name = taken;
        };
        follow (straightActive, straight, straightName);
        follow (premultipliedActive, premultiplied, premultipliedName);
    }

    juce::String namesText() const
    {
        juce::StringArray names;
        if (straightActive)
            names.add ("\"" + straightName + "\"");
        if (premultipliedActive)
            names.add ("\"" + premultipliedName + "\"");
        return names.joinIntoString (" + ");
    }

    // A tick that finds the window gone, too small or just resized returns without a job, so not
    // every tick gives a frame. Crop and scale are read afresh each time; a new setCropTop value
    // therefore changes rows and reopens the image here.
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
        {
            waitForPublisher(); // the worker may still read an image of the old size
            if (! capture.open (*window, scale, rows, width, height, 2, false))
                return;
        }
        // The worker may still copy the previous frame, from the other image.
        nextImage = 1 - nextImage;
        int stride = 0;
        const uint8_t* pixels = capture.grab (nextImage, stride);
        if (pixels == nullptr)
            return;
        // The previous job must be over before its senders are resized or job is overwritten. This
        // also keeps two images enough: frame 1 uses image 1, frame 2 image 0, and frame 3 returns
        // to image 1 after the worker has copied and cleared it.
        waitForPublisher();

        bool resized = false;
        for (auto* sender : { &straight, &premultiplied })
        {
            if ((sender == &straight && ! straightActive) || (sender == &premultiplied && ! premultipliedActive))
                continue;
            if (sender->width() != width || sender->height() != height)
            {
                int errorNumber = 0;
                // Taken beforehand for the log line, because a failed resize clears the sender's
                // object name.
                const auto before = sender->objectName();
                if (! sender->resize (width, height, errorNumber))
                {
                    logMessage ("Live output: could not resize " + juce::String (before) + " "
                                + errorCode (errorNumber) + "; frames are skipped.");
                    return;
                }
                resized = true;
            }
        }
        if (resized)
            followSenderNames();

        {
            const std::lock_guard<std::mutex> lock (jobLock);
            job = { pixels, stride, width, height, nextImage };
            jobPending = true;
        }
        jobReady.notify_one();
    }

    struct FrameJob
    {
        const uint8_t* pixels = nullptr;
        int stride = 0, width = 0, height = 0, image = 0;
    };

    // Runs on the worker with jobLock free. jobPending is still true, so the message thread can
    // draw the other image but does not resize a sender or hand over a new job meanwhile.
    void publishPixels (const FrameJob& f)
    {
        if (premultipliedActive)
            premultiplied.publish ([&] (uint8_t* destination, int destinationStride)
                                   { livepixels::copyRows (f.pixels, f.stride, destination, destinationStride, f.width, f.height); });
        if (straightActive)
            straight.publish ([&] (uint8_t* destination, int destinationStride)
                              { livepixels::copyRowsUnpremultiplied (f.pixels, f.stride, destination, destinationStride, f.width, f.height); });
        // Cleared here, off the message thread, for the frame after next.
        capture.clearForNextPicture (f.image);
        // The flag goes up last: whoever sees it (a test, stop()) also sees the log line and the count.
        if (! published.load())
            logMessage ("Live output: first frame published as " + namesText() + " (" + juce::String (f.width) + "x"
                        + juce::String (f.height) + ").");
        ++frameCount;
        published = true;
    }

    void startPublisher()
    {
        stopPublisher();
        publisherRunning = true;
        publisher = std::thread ([this]
        {
            harmolux::prepareThreadForCrashes();
            std::unique_lock<std::mutex> lock (jobLock);
            for (;;)
            {
                // A pending job is served even when publisherRunning is already false; the thread
                // leaves once it is told to end and nothing is pending.
                jobReady.wait (lock, [this] { return jobPending || ! publisherRunning; });
                if (! jobPending)
                    return;
                // The copy of job lets the lock go during the slow pixel work. jobPending falls
                // only afterwards, and that is what waitForPublisher waits for.
                const auto f = job;
                lock.unlock();
                publishPixels (f);
                lock.lock();
                jobPending = false;
                jobDone.notify_all();
            }
        });
    }

    void stopPublisher()
    {
        if (! publisher.joinable())
            return;
        waitForPublisher();
        {
            // Changing the flag under the lock keeps the worker from missing the wake between
            // testing its condition and going to sleep, which would leave join waiting for good.
            const std::lock_guard<std::mutex> lock (jobLock);
            publisherRunning = false;
        }
        jobReady.notify_one();
        publisher.join();
    }

    juce::Component::SafePointer<juce::Component> window;
    WindowCapture capture; // its image is drawn into again every frame
    int topCrop = 0;
    int lastContentWidth = 0, lastContentHeight = 0;
    bool straightActive = false, premultipliedActive = false;
    juce::String straightName, premultipliedName;
    SharedFrameSender straight, premultiplied;
    int nextImage = 0;
    bool running = false, exemptionHeld = false;
    std::atomic<bool> published { false };
    std::atomic<juce::int64> frameCount { 0 };

    std::thread publisher;
    // Guards job, jobPending and publisherRunning while the worker runs.
    std::mutex jobLock;
    std::condition_variable jobReady, jobDone;
    FrameJob job;
    bool jobPending = false, publisherRunning = false;
};
} // namespace

bool windowCaptureSupported()
{
    // The display is asked once, at the first call, and that answer holds until the program ends.
    static const bool supported = x11DisplayReachable();
    return supported;
}

// Gives nullptr without a reachable X11 display, so callers must check the result.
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
    // The class is local to this source, so tests and benchmarks reach its frame steps through
    // these functions; an output of another type is left alone.
    if (auto* shared = dynamic_cast<SharedMemoryLiveOutput*> (&output))
        shared->publishFrame();
}

void beginLiveOutputFrame (LiveOutput& output)
{
    if (auto* shared = dynamic_cast<SharedMemoryLiveOutput*> (&output))
        shared->beginFrame();
}

void waitForLiveOutputFrame (LiveOutput& output)
{
    if (auto* shared = dynamic_cast<SharedMemoryLiveOutput*> (&output))
        shared->waitForPublisher();
}
