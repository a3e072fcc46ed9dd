/*
 * Plays a camera from a script, so capture code can be tested without hardware. Opening a device
 * picks a script and wraps it in a stream, whose read() works through the steps: frames, stalls,
 * errors, format changes and waits. Tests steer it from outside through the backend, which also
 * holds the counters and records shared by its streams. Reading blocks inside the stream, and
 * interrupt() called from another thread is what ends such a wait. Streams keep a reference to the
 * backend, so it must outlive them.
 */
#include "capture/FakeCameraBackend.h"

#include "capture/CaptureReaper.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstring>

namespace harmolux::test
{
// Gives the expected colour of a pixel as ARGB, so a test can compare a captured picture with the
// same formula. At 80 x 60 the mark covers x below 10 and y below 7, the eight bars fill the other
// rows above 40, and the grey ramp below runs from 0 at x = 0 to 255 at x = 79. The jmax calls
// keep the mark at least one pixel wide and the divisors above zero for tiny sizes.
juce::uint32 fakeCameraPixel (int x, int y, int width, int height)
{
    if (x < juce::jmax (1, width / 8) && y < juce::jmax (1, height / 8))
        return 0xFFFF8000; // the orientation mark
    if (y < height * 2 / 3)
    {
        static const juce::uint32 bars[] = { 0xFFF0F0F0, 0xFFF0F000, 0xFF00F0F0, 0xFF00F000,
                                             0xFFF000F0, 0xFFF00000, 0xFF0000F0, 0xFF101010 };
        return bars[juce::jlimit (0, 7, x * 8 / juce::jmax (1, width))];
    }
    const auto level = (juce::uint32) juce::jlimit (0, 255, x * 255 / juce::jmax (1, width - 1));
    return 0xFF000000u | (level << 16) | (level << 8) | level;
}

class FakeCameraStream final : public CameraStream
{
public:
    FakeCameraStream (FakeCameraBackend& owner, FakeCameraScript s) : backend (owner), script (std::move (s))
    {
        // A working copy, because a newFormat step replaces it while the stream runs.
        format = script.format;
        ++backend.streamsAlive;
    }
    ~FakeCameraStream() override { --backend.streamsAlive; }

    std::vector<CameraMode> listModes() override { return script.modes; }

    ModeResult applyMode (const CameraMode& mode) override
    {
        const std::lock_guard<std::mutex> guard (backend.lock);
        backend.applied.push_back (mode);
        // The mode is recorded whatever the scripted result is, and applying it does not change
        // the format of the frames.
        return script.modeResult;
    }

    CameraFormat currentFormat() override { return format; }
    bool startStreaming() override { return ! script.streamingFails; }

    // Each call handles at most one step or one frame of it. The position in the script is kept
    // without a lock, so only one thread may read at a time. Steps that deliver nothing return a
    // default Read, and so does an interrupted wait.
    Read read() override
    {
        Read result;
        if (stepIndex >= script.steps.size())
        {
            waitForStop();
            return result;
        }
        auto& step = script.steps[stepIndex];
        switch (step.kind)
        {
            case FakeCameraStep::Kind::frames:
            case FakeCameraStep::Kind::shortFrame:
            {
                if (pause (step.gapMs))
                    return result;
                fillFrame();
                result.kind = Read::Kind::frame;
                result.data = buffer.data();
                // A short frame claims one byte less than the buffer holds: 4 x 2 pixels of 4
                // bytes with no padding report 31 instead of 32.
                result.bytes = buffer.size() - (step.kind == FakeCameraStep::Kind::shortFrame ? 1 : 0);
                result.formatChanged = formatPending;
                formatPending = false;
                // A count of 3 takes three calls before moving on. Counting comes before the
                // comparison, so a count of 0 still gives one frame, and a short frame ends its
                // step after one whatever the count.
                if (++doneInStep >= step.count || step.kind == FakeCameraStep::Kind::shortFrame)
                    nextStep();
                return result;
            }
            case FakeCameraStep::Kind::stall:
                // Whether the pause ran out or was interrupted makes no difference here: both
                // return without a frame.
                pause (step.gapMs);
                nextStep();
                return result;
            case FakeCameraStep::Kind::readError:
                result.kind = Read::Kind::failed;
                result.errorNumber = step.errorNumber;
                nextStep();
                return result;
            case FakeCameraStep::Kind::newFormat:
                // currentFormat() answers with the new format at once, while formatChanged is only
                // reported with the next frame.
                format = step.format;
                formatPending = true;
                nextStep();
                return result;
            case FakeCameraStep::Kind::waitForStop:
                waitForStop();
                return result;
            case FakeCameraStep::Kind::waitForRelease:
                waitForRelease();
                nextStep();
                return result;
        }
        return result;
    }

    void releaseFrame() override {}

    void interrupt() override
    {
        {
            const std::lock_guard<std::mutex> guard (wakeLock);
            // Never set back, so after an interrupt every later wait in this stream returns at
            // once.
            interrupted = true;
        }
        wake.notify_all();
        {
            // The empty lock matters: a reader in waitForRelease holds releaseLock from testing
            // its condition until it sleeps, so passing through the lock keeps the notification
            // from falling in between and being lost. wakeLock is already free here; holding both
            // in this order could deadlock with waitForRelease, which takes them the other way
            // round.
            const std::lock_guard<std::mutex> guard (backend.releaseLock);
        }
        backend.releaseWake.notify_all();
    }

private:
    void nextStep()
    {
        ++stepIndex;
        doneInStep = 0;
    }

    /** Waits that long unless interrupted; true when interrupted. */
    bool pause (int ms)
    {
        std::unique_lock<std::mutex> guard (wakeLock);
        return wake.wait_for (guard, std::chrono::milliseconds (ms), [this] { return interrupted; });
    }

    void waitForStop()
    {
        // Lets a test see that the reader has reached its final wait.
        ++backend.waiting;
        std::unique_lock<std::mutex> guard (wakeLock);
        wake.wait (guard, [this] { return interrupted; });
        --backend.waiting;
    }

    void waitForRelease()
    {
        std::unique_lock<std::mutex> guard (backend.releaseLock);
        backend.releaseWake.wait (guard, [this]
        {
            const std::lock_guard<std::mutex> inner (wakeLock);
            return backend.released || interrupted;
        });
    }

    void fillFrame()
    {
        const int rowBytes = std::abs (format.pitch);
        buffer.assign ((size_t) rowBytes * (size_t) juce::jmax (0, format.height), 0);
        for (int y = 0; y < format.height; ++y)
        {
            // A negative pitch stores the picture bottom row first: with a height of 3, row 0 goes
            // to stored row 2.
            const int storedRow = format.pitch < 0 ? format.height - 1 - y : y;
            auto* row = buffer.data() + (size_t) storedRow * (size_t) rowBytes;
            // Stops at the last pixel that fits the row. With a pitch of 10 and 3 bytes a pixel,
            // three are written and the tenth byte stays zero.
            for (int x = 0; x < format.width && (x + 1) * format.bytesPerPixel <= rowBytes; ++x)
            {
                const auto argb = fakeCameraPixel (x, y, format.width, format.height);
                auto* p = row + x * format.bytesPerPixel;
                // Bytes are stored blue, green, red.
                p[0] = (juce::uint8) argb;
                p[1] = (juce::uint8) (argb >> 8);
                p[2] = (juce::uint8) (argb >> 16);
                if (format.bytesPerPixel == 4)
                    p[3] = (juce::uint8) (0x13 * (x + y)); // undefined: anything but opaque
            }
        }
    }

    FakeCameraBackend& backend;
    FakeCameraScript script;
    CameraFormat format;
    size_t stepIndex = 0;
    int doneInStep = 0;
    bool formatPending = false;
    std::vector<juce::uint8> buffer;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool interrupted = false;
};

FakeCameraBackend::FakeCameraBackend() = default;

FakeCameraBackend::~FakeCameraBackend()
{
    // Streams waiting in the reaper still refer to this object, so they must be gone before it is.
    waitForCaptureReaper();
    setCameraBackend (nullptr);
}

void FakeCameraBackend::install() { setCameraBackend (this); }

void FakeCameraBackend::setDevices (std::vector<CameraDevice> newDevices)
{
    const std::lock_guard<std::mutex> guard (lock);
    devices = std::move (newDevices);
}

void FakeCameraBackend::setScripts (std::vector<FakeCameraScript> newScripts)
{
    const std::lock_guard<std::mutex> guard (lock);
    scripts = std::move (newScripts);
    // open() always needs a last script to fall back on, so an empty list becomes one default
    // script.
    if (scripts.empty())
        scripts.emplace_back();
}

std::vector<CameraDevice> FakeCameraBackend::findCameras()
{
    const std::lock_guard<std::mutex> guard (lock);
    return devices;
}

// The nth opening uses the nth script and the last one repeats: with two scripts, the third
// opening gets the second again. Failed openings count too and also record the link. The script is
// copied, so setScripts() affects later openings only.
std::shared_ptr<CameraStream> FakeCameraBackend::open (const CameraDevice& device, int& errorNumber)
{
    FakeCameraScript script;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const int n = openCount.load();
        script = scripts[(size_t) juce::jmin (n, (int) scripts.size() - 1)];
        openedLink = device.symbolicLink;
    }
    ++openCount;
    if (script.openError != 0)
    {
        errorNumber = script.openError;
        return nullptr;
    }
    return std::make_shared<FakeCameraStream> (*this, std::move (script));
}

// The release stays in force until holdReads(), so a stream that reaches its waitForRelease step
// afterwards passes straight through.
void FakeCameraBackend::releaseHeldReads()
{
    {
        const std::lock_guard<std::mutex> guard (releaseLock);
        released = true;
    }
    releaseWake.notify_all();
}

void FakeCameraBackend::holdReads()
{
    // Nothing is notified, since this lets no reader go on; it only affects waits that begin or
    // are checked later.
    const std::lock_guard<std::mutex> guard (releaseLock);
    released = false;
}

juce::String FakeCameraBackend::lastOpenedLink() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return openedLink;
}

std::vector<CameraMode> FakeCameraBackend::appliedModes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return applied;
}

bool waitForCaptureReaper (int timeoutMs)
{
    // Pumps messages while it waits instead of blocking, so callbacks posted to this thread can
    // still run.
    return pumpUntil ([] { return CaptureReaper::instance().pending() == 0; }, timeoutMs);
}
} // namespace harmolux::test
