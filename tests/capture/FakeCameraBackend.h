#pragma once

// A scripted camera backend for the camera tests: the devices it lists and, for each opening of
// a camera, what the camera does (its modes, whether it takes them, then a run of frames of a
// test pattern, stalls, read errors, a read held until the test lets it go, or a read that
// waits until the capture is stopped).

#include "capture/CameraBackend.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace harmolux::test
{
struct FakeCameraStep
{
    enum class Kind
    {
        frames,       // `count` frames of the pattern, `gapMs` apart
        shortFrame,   // one frame whose buffer is one byte short of the picture
        stall,        // `gapMs` without anything
        readError,    // the read fails with `errorNumber`
        newFormat,    // the next read reports a format change to `format`
        waitForStop,  // a read that only interrupt() ends
        waitForRelease // a read that waits until the backend's releaseHeldReads() (or interrupt())
    };
    Kind kind = Kind::frames;
    int count = 1;
    int gapMs = 2;
    int errorNumber = 0;
    CameraFormat format;
};

struct FakeCameraScript
{
    int openError = 0; // an errno that open() fails with; 0 opens
    std::vector<CameraMode> modes { { cameraformats::yuyv, 64, 48 } };
    CameraStream::ModeResult modeResult = CameraStream::ModeResult::applied;
    CameraFormat format { 64, 48, 64 * 4, 4 };
    bool streamingFails = false;
    std::vector<FakeCameraStep> steps; // then reads wait for the stop
};

/** The test pattern, as opaque ARGB: eight colour bars over the top two thirds (white, yellow,
    cyan, green, magenta, red, blue, black from the left), a grey ramp below, and an orange mark
    in the top-left corner, so the picture's orientation can be read off any copy of it. */
juce::uint32 fakeCameraPixel (int x, int y, int width, int height);

class FakeCameraBackend final : public CameraBackend
{
public:
    FakeCameraBackend();
    ~FakeCameraBackend() override;

    /** Installs this backend for every capture started from now on (the destructor removes it). */
    void install();

    void setDevices (std::vector<CameraDevice> devices);
    /** One script per opening, in order; the last is used again for every later opening. */
    void setScripts (std::vector<FakeCameraScript> scripts);

    std::vector<CameraDevice> findCameras() override;
    std::shared_ptr<CameraStream> open (const CameraDevice& device, int& errorNumber) override;

    int opens() const { return openCount.load(); }
    juce::String lastOpenedLink() const;
    std::vector<CameraMode> appliedModes() const;
    /** Streams currently open (made and not yet destroyed). */
    int liveStreams() const { return streamsAlive.load(); }
    /** Reads waiting in waitForStop right now. */
    int waitingReads() const { return waiting.load(); }
    /** Lets every read waiting in a waitForRelease step, now or later, go on to the next step. */
    void releaseHeldReads();
    /** Makes reads that reach a waitForRelease step from now on wait again (as before the first release). */
    void holdReads();

    std::atomic<int> streamsAlive { 0 };
    std::atomic<int> waiting { 0 };

private:
    mutable std::mutex lock;
    std::vector<CameraDevice> devices;
    std::vector<FakeCameraScript> scripts { FakeCameraScript() };
    std::atomic<int> openCount { 0 };
    juce::String openedLink;
    std::vector<CameraMode> applied;
    std::mutex releaseLock;
    std::condition_variable releaseWake;
    bool released = false;
    friend class FakeCameraStream;
};

/** Waits (running the message loop) until the process-wide capture reaper has stopped and
    deleted everything handed to it. */
bool waitForCaptureReaper (int timeoutMs = 10000);
} // namespace harmolux::test
