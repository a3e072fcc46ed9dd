#include "capture/CameraCapture.h"

#include "capture/CameraBackend.h"
#include "engine/CrashHandler.h"
#include "engine/Log.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

namespace
{
/** The capture thread over a CameraBackend: the same for the platform's cameras and a test's. */
class ThreadedCameraCapture final : public CameraCapture,
                                    private juce::Thread
{
public:
    ThreadedCameraCapture() : juce::Thread ("Harmolux Camera") {}

    ~ThreadedCameraCapture() override
    {
        // An error message already posted must find the flag down before anything here goes.
        alive->store (false);
        stop();
    }

    bool start (int index, std::function<void (const juce::String&)> callback) override
    {
        stop();
        onError = std::move (callback);
        deviceIndex = index;
        backend = &cameraBackend();
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::normal);
        return true;
    }

    void requestStop() override
    {
        signalThreadShouldExit();
        std::shared_ptr<CameraStream> held;
        {
            const std::lock_guard<std::mutex> guard (sourceLock);
            held = source;
        }
        if (held != nullptr)
            held->interrupt(); // outside the lock: the capture thread may be waiting on it
    }

    void stop() override
    {
        requestStop();
        stopThread (-1);
        streaming.store (false);
        const std::lock_guard<std::mutex> guard (frameLock);
        newestFrame = {};
    }

    bool isStreaming() const override { return streaming.load(); }
    juce::int64 frameCount() const override { return frameCounter.load(); }

    juce::Image latestFrame() const override
    {
        const std::lock_guard<std::mutex> guard (frameLock);
        return newestFrame;
    }

private:
    void run() override
    {
        harmolux::prepareThreadForCrashes();
        auto stream = openCamera();
        if (stream != nullptr)
        {
            streaming.store (true);
            readFrames (*stream);
        }
        std::shared_ptr<CameraStream> closing;
        {
            const std::lock_guard<std::mutex> guard (sourceLock);
            closing = std::move (source);
        }
        stream.reset();
        closing.reset(); // closes the device, outside the lock
        streaming.store (false);
    }

    /** Steps up to a running stream; null after a failure (reported) or a stop. */
    std::shared_ptr<CameraStream> openCamera()
    {
        auto list = orderCameraList (backend->findCameras());
        if (list.empty())
            return fail ("No camera was found. If one is connected, check that your user may use it (the video group).");

        const int index = juce::jlimit (0, (int) list.size() - 1, deviceIndex);
        int errorNumber = 0;
        auto stream = backend->open (list[(size_t) index], errorNumber);
        if (stream == nullptr)
            return fail (cameraOpenErrorText (errorNumber));
        {
            const std::lock_guard<std::mutex> guard (sourceLock);
            source = stream;
        }
        if (threadShouldExit())
            return nullptr; // a stop that came before the stream could be interrupted
        deviceLabel = list[(size_t) index].label;

        const auto modes = stream->listModes();
        const int chosen = chooseCameraMode (modes);
        if (chosen < 0)
            return fail ("This camera offers no video format Harmolux can read.");
        const auto applied = stream->applyMode (modes[(size_t) chosen]);
        if (applied == CameraStream::ModeResult::unreadable)
            return fail ("This camera's video format isn't one Harmolux can read.");
        if (applied == CameraStream::ModeResult::refused)
            logMessage ("Camera: the camera refused one of its own reported modes; using its default.");

        format = stream->currentFormat();
        openLogged = false;
        if (! format.isUsable())
            return fail ("The camera reported an invalid frame size.");
        if (! stream->startStreaming())
            return fail ("Could not start reading from the camera.");
        return stream;
    }

    void readFrames (CameraStream& stream)
    {
        while (! threadShouldExit())
        {
            const auto got = stream.read();
            if (threadShouldExit())
            {
                // A stop interrupts the read; whatever it returned is never reported.
                if (got.kind == CameraStream::Read::Kind::frame)
                    stream.releaseFrame();
                return;
            }
            if (got.kind == CameraStream::Read::Kind::failed)
            {
                fail (cameraReadErrorText (got.errorNumber));
                return;
            }
            if (got.formatChanged)
            {
                format = stream.currentFormat();
                openLogged = false;
                if (! format.isUsable())
                {
                    if (got.kind == CameraStream::Read::Kind::frame)
                        stream.releaseFrame();
                    fail ("The camera switched to a video format Harmolux can't read.");
                    return;
                }
            }
            if (got.kind != CameraStream::Read::Kind::frame)
                continue;

            if (const auto* firstRow = cameraFirstRow (format, got.data, got.bytes))
                publish (firstRow);
            stream.releaseFrame(); // a short buffer or narrow rows: the frame is skipped
        }
    }

    void publish (const juce::uint8* firstRow)
    {
        if (! openLogged)
        {
            openLogged = true;
            logMessage ("Camera: opened " + deviceLabel + " " + juce::String (format.width) + "x"
                        + juce::String (format.height) + " " + format.formatName() + " stride "
                        + juce::String (format.pitch) + (format.pitch >= 0 ? " (top-down)" : " (bottom-up)"));
        }
        auto image = convertCameraFrame (format, firstRow);
        {
            const std::lock_guard<std::mutex> guard (frameLock);
            std::swap (newestFrame, image);
        }
        frameCounter.fetch_add (1);
        // The previous frame is let go here, outside the lock.
    }

    /** Logs the text and posts it to the owner; a stop never produces a message. */
    std::shared_ptr<CameraStream> fail (const juce::String& text)
    {
        if (threadShouldExit())
            return nullptr;
        logMessage ("Camera: " + text);
        // The message carries its own flag and callback: the capture may be gone when it arrives.
        juce::MessageManager::callAsync ([flag = alive, callback = onError, text]
        {
            if (flag->load() && callback)
                callback (text);
        });
        return nullptr;
    }

    CameraBackend* backend = nullptr;
    int deviceIndex = -1;
    CameraFormat format;
    bool openLogged = false;
    juce::String deviceLabel;
    std::mutex sourceLock;
    std::shared_ptr<CameraStream> source;
    mutable std::mutex frameLock;
    juce::Image newestFrame;
    std::atomic<juce::int64> frameCounter { 0 };
    std::atomic<bool> streaming { false };
    std::function<void (const juce::String&)> onError;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
} // namespace

std::unique_ptr<CameraCapture> CameraCapture::create()
{
    return std::make_unique<ThreadedCameraCapture>();
}
