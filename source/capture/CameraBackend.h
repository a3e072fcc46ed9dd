#pragma once

#include "capture/CameraDevices.h"
#include "capture/CameraModes.h"

#include <memory>
#include <vector>

/** One opened camera, used by one capture thread (interrupt excepted). The platform's is V4L2;
    tests put in a scripted fake. */
class CameraStream
{
public:
    virtual ~CameraStream() = default;

    /** The native modes the camera offers (a mode without a size is skipped by the choice). */
    virtual std::vector<CameraMode> listModes() = 0;

    enum class ModeResult
    {
        applied,
        refused,   // the camera would not take its own mode; it runs its default size
        unreadable // no output format the capture can read
    };
    /** Sets the chosen mode's size with an output format the capture reads. */
    virtual ModeResult applyMode (const CameraMode& mode) = 0;

    /** The output format frames are delivered in now. */
    virtual CameraFormat currentFormat() = 0;

    /** Starts delivering frames; false when the camera cannot be read. */
    virtual bool startStreaming() = 0;

    struct Read
    {
        enum class Kind
        {
            frame,   // data and bytes hold one frame until releaseFrame or the next read
            nothing, // no frame this time (a tick, or the read was interrupted)
            failed   // errorNumber says why
        };
        Kind kind = Kind::nothing;
        int errorNumber = 0;
        bool formatChanged = false; // currentFormat() changed with this read
        const juce::uint8* data = nullptr;
        size_t bytes = 0;
    };
    /** Waits for the next frame, an error, or interrupt. */
    virtual Read read() = 0;
    virtual void releaseFrame() = 0;

    /** Makes a read that waits return at once, and every later read too. Any thread; harmless
        when called twice. */
    virtual void interrupt() = 0;
};

/** Finds and opens cameras. */
class CameraBackend
{
public:
    virtual ~CameraBackend() = default;
    /** The cameras present, in any order, labels empty (orderCameraList labels them). */
    virtual std::vector<CameraDevice> findCameras() = 0;
    /** Opens one camera; null with errorNumber set when it cannot be opened. */
    virtual std::shared_ptr<CameraStream> open (const CameraDevice& device, int& errorNumber) = 0;
};

/** The backend in use: the platform's, unless a test installed its own (null restores). A
    capture takes the backend in use when it starts. */
CameraBackend& cameraBackend();
void setCameraBackend (CameraBackend* backend);

/** The platform's backend (defined in the platform file). */
CameraBackend& platformCameraBackend();
