#include "capture/CameraBackend.h"
#include "capture/CameraCapture.h"
#include "capture/CameraModes.h"
#include "capture/CaptureReaper.h"
#include "capture/FakeCameraBackend.h"
#include "engine/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

using harmolux::test::FakeCameraBackend;
using harmolux::test::FakeCameraScript;
using harmolux::test::FakeCameraStep;
using harmolux::test::fakeCameraPixel;
namespace cf = cameraformats;

TEST (CameraModes, ChoosesWithinTheBoxLargestFirstThenTheFormat)
{
    const auto rgb32 = cf::fourCC ('B', 'G', 'R', '4');
    const auto other = cf::fourCC ('Y', 'V', '1', '2');
    // The expected value is an index into the list as given, with unusable modes still counted, or
    // -1 if no mode can be used.
    struct Case
    {
        const char* what;
        std::vector<CameraMode> modes;
        int expected;
    };
    // Size is compared before format: 1280 x 720 MJPEG beats 640 x 480 YUYV although MJPEG has the
    // lowest bonus. A mode above the box, such as 1920 x 1080, is used only when nothing fits
    // inside, and then the smallest one wins.
    const Case cases[] = {
        { "the box's largest wins", { { cf::nv12, 1920, 1080 }, { cf::mjpeg, 1280, 720 }, { cf::yuyv, 640, 480 } }, 1 },
        { "NV12 over YUYV at one size", { { cf::yuyv, 1280, 720 }, { cf::nv12, 1280, 720 } }, 1 },
        { "the first of two equal modes", { { cf::nv12, 1280, 720 }, { cf::nv12, 1280, 720 } }, 0 },
        { "above the box the smallest", { { cf::nv12, 3840, 2160 }, { cf::nv12, 1920, 1080 } }, 1 },
        { "above the box in listed order", { { cf::mjpeg, 1920, 1080 }, { cf::mjpeg, 3840, 2160 } }, 0 },
        { "32-bit RGB over other formats", { { other, 640, 480 }, { rgb32, 640, 480 }, { cf::mjpeg, 640, 480 } }, 1 },
        { "other formats over MJPEG", { { cf::mjpeg, 640, 480 }, { other, 640, 480 } }, 1 },
        { "a mode without a size is skipped", { { cf::nv12, 0, 0 }, { cf::mjpeg, 320, 240 }, { cf::yuyv, 640, 0 } }, 1 },
        { "no mode with a size", { { cf::nv12, 0, 480 } }, -1 },
        { "no mode", {}, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseCameraMode (c.modes), c.expected) << c.what;

    // The bonuses only need to keep this order, but the test fixes their values too, so a changed
    // number fails here even if the choices above stay the same.
    EXPECT_EQ (cameraFormatBonus (cf::nv12), 40);
    EXPECT_EQ (cameraFormatBonus (cf::yuyv), 30);
    EXPECT_EQ (cameraFormatBonus (rgb32), 20);
    EXPECT_EQ (cameraFormatBonus (other), 10);
    EXPECT_EQ (cameraFormatBonus (cf::mjpeg), 0);
}

TEST (CameraModes, FramesComeOutUprightAndOpaqueInEveryLayout)
{
    struct Case
    {
        const char* what;
        CameraFormat format;
    };
    // A negative pitch means the rows are stored bottom-up. Some pitches are wider than the
    // pixels: 13 * 4 = 52 bytes in a 64-byte row leaves 12 bytes of padding, and 13 * 3 = 39 in 48
    // leaves 9.
    const Case cases[] = {
        { "32-bit top-down", { 13, 7, 13 * 4, 4 } },
        { "32-bit bottom-up", { 13, 7, -13 * 4, 4 } },
        { "32-bit with padded rows", { 13, 7, 64, 4 } },
        { "24-bit BGR top-down", { 13, 7, 13 * 3, 3 } },
        { "24-bit BGR bottom-up with padding", { 13, 7, -48, 3 } },
    };
    for (const auto& c : cases)
    {
        const auto& f = c.format;
        const int rowBytes = std::abs (f.pitch);
        // The buffer holds exactly rowBytes * height bytes, for example 64 * 7 = 448, so the later
        // check with one byte less must fail even where that byte is only padding. The fill value
        // makes padding that is read as pixels show up as wrong colours.
        std::vector<juce::uint8> buffer ((size_t) (rowBytes * f.height), 0x5A);
        for (int y = 0; y < f.height; ++y)
        {
            // Picture row 0 goes to the last stored row when the pitch is negative: with a pitch
            // of -48 and 7 rows it starts at byte 6 * 48 = 288.
            auto* row = buffer.data() + (f.pitch < 0 ? f.height - 1 - y : y) * rowBytes;
            for (int x = 0; x < f.width; ++x)
            {
                const auto argb = fakeCameraPixel (x, y, f.width, f.height);
                // The bytes are stored as blue, green, red, which is the ARGB value from its
                // lowest byte upwards.
                row[x * f.bytesPerPixel + 0] = (juce::uint8) argb;
                row[x * f.bytesPerPixel + 1] = (juce::uint8) (argb >> 8);
                row[x * f.bytesPerPixel + 2] = (juce::uint8) (argb >> 16);
                // The fourth byte gets a changing value on purpose. The comparison below expects
                // the colours of fakeCameraPixel, so a conversion that copied this byte as alpha
                // would fail.
                if (f.bytesPerPixel == 4)
                    row[x * 4 + 3] = (juce::uint8) (x * 37 + y); // undefined
            }
        }
        // The buffer length has to be checked here, since convertCameraFrame is given only the
        // format and the row pointer and cannot tell where the data ends.
        const auto* first = cameraFirstRow (f, buffer.data(), buffer.size());
        ASSERT_NE (first, nullptr) << c.what;
        const auto image = convertCameraFrame (f, first);
        ASSERT_EQ (image.getWidth(), f.width) << c.what;
        ASSERT_EQ (image.getHeight(), f.height) << c.what;
        // Mismatches are counted so that a broken layout gives one failure, not up to 13 * 7 = 91.
        int wrong = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (image.getPixelAt (x, y).getARGB() != fakeCameraPixel (x, y, f.width, f.height))
                    ++wrong;
        EXPECT_EQ (wrong, 0) << c.what;

        // A buffer one byte short of the picture is skipped.
        EXPECT_EQ (cameraFirstRow (f, buffer.data(), buffer.size() - 1), nullptr) << c.what;
    }

    // Rows narrower than a row of pixels, and a format without a size, are skipped.
    std::vector<juce::uint8> buffer (4096);
    EXPECT_EQ (cameraFirstRow ({ 13, 7, 13 * 4 - 1, 4 }, buffer.data(), buffer.size()), nullptr);
    EXPECT_EQ (cameraFirstRow ({ 13, 7, -(13 * 3 - 1), 3 }, buffer.data(), buffer.size()), nullptr);
    EXPECT_EQ (cameraFirstRow ({ 0, 7, 64, 4 }, buffer.data(), buffer.size()), nullptr);
}

//==============================================================================
namespace
{
class CameraCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Logging has to be ready first, because several tests read the log file to see what a run
        // reported.
        initLoggingOnce();
        fake.install();
        // The devices are listed out of order on purpose. Sorted by link they are Front (a), Top
        // (b) and Side (c), and the index tests and log lines below depend on that order.
        fake.setDevices ({ { {}, "Side", "/dev/v4l/by-id/c" }, { {}, "Front", "/dev/v4l/by-id/a" },
                           { {}, "Top", "/dev/v4l/by-id/b" } });
    }

    void TearDown() override
    {
        // The capture must be gone before the fixture's members are destroyed. The errors list is
        // declared after it and would go first, while the error callback still writes to that
        // list.
        if (capture != nullptr)
            capture->stop();
        capture.reset();
    }

    /** Starts a capture that collects its errors. */
    void startCapture (int index = -1)
    {
        // An existing capture is reused, so a second call in one test restarts the same object and
        // does not create another.
        if (capture == nullptr)
            capture = CameraCapture::create();
        capture->start (index, [this] (const juce::String& text) { errors.add (text); });
    }

    // Errors arrive as posted messages, so the wait has to run the message loop; simply sleeping
    // would never see one.
    bool waitForError() { return harmolux::test::pumpUntil ([this] { return ! errors.isEmpty(); }, 10000); }

    FakeCameraBackend fake;
    std::unique_ptr<CameraCapture> capture;
    juce::StringArray errors;
};

FakeCameraScript cameraScriptOf (std::vector<FakeCameraStep> steps)
{
    FakeCameraScript s;
    s.steps = std::move (steps);
    return s;
}

FakeCameraStep cameraFrames (int count) { return { FakeCameraStep::Kind::frames, count, 2, 0, {} }; }
FakeCameraStep cameraReadError (int error) { return { FakeCameraStep::Kind::readError, 1, 0, error, {} }; }
} // namespace

TEST_F (CameraCaptureTest, StopDuringABlockedReadReturnsPromptlyWithoutAMessage)
{
    fake.setScripts ({ cameraScriptOf ({ cameraFrames (1), { FakeCameraStep::Kind::waitForStop, 1, 0, 0, {} } }) });
    startCapture();
    // Waiting for a blocked read makes sure that stop() really has something to interrupt, and
    // that the scripted frame before it has been handled.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fake.waitingReads() == 1; }, 10000));
    EXPECT_TRUE (capture->isStreaming());
    EXPECT_TRUE (capture->latestFrame().isValid());

    const double before = juce::Time::getMillisecondCounterHiRes();
    capture->stop();
    // The limit is generous so that a slow machine does not fail the test; it only has to tell an
    // interrupted read from one that hangs.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 15000.0) << "the read is interrupted, not waited out";
    EXPECT_FALSE (capture->isStreaming());
    EXPECT_TRUE (capture->latestFrame().isNull()) << "stop drops the newest frame";
    EXPECT_EQ (fake.liveStreams(), 0) << "the camera is closed";
    // Gives a late error message time to arrive before the list is checked for being empty.
    harmolux::test::pumpMessages (100);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
}

TEST_F (CameraCaptureTest, ADisconnectLeavesTheLastFrameUntilStop)
{
    fake.setScripts ({ cameraScriptOf ({ cameraFrames (3), cameraReadError (ENODEV) }) });
    startCapture();
    ASSERT_TRUE (waitForError());
    EXPECT_EQ (errors[0], "The camera was disconnected.");
    EXPECT_EQ (capture->frameCount(), 3);
    EXPECT_FALSE (capture->isStreaming()) << "the run ended";
    // The picture outlives the run that made it: after the error isStreaming() is false, yet the
    // third frame can still be read until stop() clears it.
    const auto last = capture->latestFrame();
    ASSERT_TRUE (last.isValid());
    EXPECT_EQ (last.getPixelAt (0, 0).getARGB(), fakeCameraPixel (0, 0, 64, 48));
    EXPECT_TRUE (logFile().loadFileAsString().contains ("Camera: The camera was disconnected."));

    capture->stop();
    EXPECT_TRUE (capture->latestFrame().isNull());
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (errors.size(), 1) << "nothing is reported twice";
}

TEST_F (CameraCaptureTest, AnErrorInFlightWhenTheCaptureIsDestroyedDoesNothing)
{
    fake.setScripts ({ cameraScriptOf ({ cameraReadError (EIO) }) });
    // A local capture is used in place of the fixture's, so the test can destroy it at an exact
    // moment.
    auto doomed = CameraCapture::create();
    // The counter is shared with the callback, so it stays valid even if the callback were to run
    // after the capture is gone.
    auto calls = std::make_shared<int> (0);
    doomed->start (-1, [calls] (const juce::String&) { ++*calls; });
    // The message is posted right after the log line; wait for it without running the loop.
    const auto line = "Camera: The camera stopped delivering frames (0x00000005).";
    const auto logBefore = logFile().loadFileAsString().length();
    for (int i = 0; i < 1000 && ! logFile().loadFileAsString().substring (logBefore).contains (line); ++i)
        juce::Thread::sleep (5);
    juce::Thread::sleep (50);
    doomed.reset(); // the message is still in the queue
    harmolux::test::pumpMessages (100);
    EXPECT_EQ (*calls, 0);
}

TEST_F (CameraCaptureTest, BottomUpFramesArriveUprightOpaqueAndLoggedAsBottomUp)
{
    FakeCameraScript s = cameraScriptOf ({ cameraFrames (2) });
    s.format = { 40, 30, -40 * 4, 4 };
    fake.setScripts ({ s });
    // The log is shared by all runs in the process, so only the text added after this length is
    // searched.
    const auto logBefore = logFile().loadFileAsString().length();
    startCapture();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return capture->frameCount() == 2; }, 10000));
    const auto frame = capture->latestFrame();
    ASSERT_EQ (frame.getWidth(), 40);
    // The four corners are enough to show a picture that is flipped, mirrored or shifted.
    for (int y : { 0, 29 })
        for (int x : { 0, 39 })
            EXPECT_EQ (frame.getPixelAt (x, y).getARGB(), fakeCameraPixel (x, y, 40, 30)) << x << "," << y;
    const auto log = logFile().loadFileAsString().substring (logBefore);
    EXPECT_TRUE (log.contains ("Camera: opened Front 40x30 RGB32 stride -160 (bottom-up)")) << log;
    // Equal first and last positions mean the line occurs once, although two frames of that format
    // arrived.
    EXPECT_EQ (log.indexOf ("Camera: opened"), log.lastIndexOf ("Camera: opened")) << "logged once per format";
}

TEST_F (CameraCaptureTest, IndexMinusOneOpensTheFirstAndBeyondTheListTheLast)
{
    // Indexes follow the links in sorted order, not the order of setDevices: 0 is Front although
    // Side was listed first. An index past the end, such as 7 with three cameras, is held at the
    // last one.
    for (const auto& [index, link] : std::vector<std::pair<int, const char*>> {
             { -1, "/dev/v4l/by-id/a" }, { 0, "/dev/v4l/by-id/a" }, { 1, "/dev/v4l/by-id/b" }, { 7, "/dev/v4l/by-id/c" } })
    {
        // The number of opens keeps growing over the loop, so each pass waits for it to rise above
        // its own starting value before reading the last link.
        const int opensBefore = fake.opens();
        startCapture (index);
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fake.opens() > opensBefore; }, 10000));
        EXPECT_EQ (fake.lastOpenedLink(), juce::String (link)) << index;
    }
}

TEST_F (CameraCaptureTest, EachFailureOfARunGivesItsSentenceOnce)
{
    struct Case
    {
        const char* what;
        // It receives both objects because most failures are set in the script, while an empty
        // device list is set on the backend itself.
        std::function<void (FakeCameraScript&, FakeCameraBackend&)> setUp;
        const char* expected;
    };
    const Case cases[] = {
        { "no camera", [] (FakeCameraScript&, FakeCameraBackend& b) { b.setDevices ({}); },
          "No camera was found. If one is connected, check that your user may use it (the video group)." },
        { "busy", [] (FakeCameraScript& s, FakeCameraBackend&) { s.openError = EBUSY; },
          "The camera is in use by another app. Close it and try again." },
        { "not allowed", [] (FakeCameraScript& s, FakeCameraBackend&) { s.openError = EACCES; },
          "Harmolux may not use the camera. Add your user to the video group, then log in again." },
        { "no mode with a size", [] (FakeCameraScript& s, FakeCameraBackend&) { s.modes = { { cf::nv12, 0, 0 } }; },
          "This camera offers no video format Harmolux can read." },
        { "no readable output", [] (FakeCameraScript& s, FakeCameraBackend&) { s.modeResult = CameraStream::ModeResult::unreadable; },
          "This camera's video format isn't one Harmolux can read." },
        { "no size", [] (FakeCameraScript& s, FakeCameraBackend&) { s.format = { 0, 0, 0, 4 }; },
          "The camera reported an invalid frame size." },
        { "cannot stream", [] (FakeCameraScript& s, FakeCameraBackend&) { s.streamingFails = true; },
          "Could not start reading from the camera." },
        { "switched to an unreadable format",
          [] (FakeCameraScript& s, FakeCameraBackend&)
          { s.steps = { cameraFrames (1), { FakeCameraStep::Kind::newFormat, 1, 0, 0, { 64, 0, 256, 4 } }, cameraFrames (1) }; },
          "The camera switched to a video format Harmolux can't read." },
        { "a read error", [] (FakeCameraScript& s, FakeCameraBackend&) { s.steps = { cameraReadError (EIO) }; },
          "The camera stopped delivering frames (0x00000005)." },
    };
    for (const auto& c : cases)
    {
        // Called by hand to restore the three cameras, since the first case empties the list and
        // each later case needs a camera to get as far as its own failure.
        SetUp();
        FakeCameraScript script;
        c.setUp (script, fake);
        fake.setScripts ({ script });
        errors.clear();
        // The same capture serves every case, so the loop also shows that a run can start again
        // after each kind of failure.
        startCapture();
        ASSERT_TRUE (waitForError()) << c.what;
        EXPECT_EQ (errors[0], juce::String (c.expected)) << c.what;
        // Keeps the message loop running a little longer, so that a second report of the same
        // failure would be counted.
        harmolux::test::pumpMessages (30);
        EXPECT_EQ (errors.size(), 1) << c.what;
        // Ends this run before the next pass changes the fake's devices and script.
        capture->stop();
    }
}

TEST_F (CameraCaptureTest, ARefusedModeIsLoggedAndShortFramesAreSkipped)
{
    FakeCameraScript s = cameraScriptOf ({ { FakeCameraStep::Kind::shortFrame, 1, 2, 0, {} }, cameraFrames (2),
                                           { FakeCameraStep::Kind::newFormat, 1, 0, 0, { 32, 24, 32 * 3, 3 } },
                                           cameraFrames (1) });
    // A refused mode must not end the run: it is logged and the camera's default format is used,
    // so the scripted frames still arrive and no error is shown.
    s.modeResult = CameraStream::ModeResult::refused;
    // The MJPEG mode lies above the box, so the 640 x 480 one is chosen and is the one the camera
    // refuses.
    s.modes = { { cf::mjpeg, 1920, 1080 }, { cf::yuyv, 640, 480 } };
    fake.setScripts ({ s });
    const auto logBefore = logFile().loadFileAsString().length();
    startCapture();
    // The three counted frames are two in the first format and one after the change; the short
    // frame at the start adds nothing.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return capture->frameCount() == 3; }, 10000));
    // One applied mode means that no other mode is tried after the refusal. The check is an ASSERT
    // because the next line reads element 0.
    ASSERT_EQ (fake.appliedModes().size(), 1u);
    EXPECT_EQ (fake.appliedModes()[0].width, 640);
    EXPECT_EQ (capture->latestFrame().getWidth(), 32) << "the new size after the format change";
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (capture->frameCount(), 3) << "the short frame was not counted";
    const auto log = logFile().loadFileAsString().substring (logBefore);
    EXPECT_TRUE (log.contains ("Camera: the camera refused one of its own reported modes; using its default."));
    EXPECT_TRUE (log.contains ("Camera: opened Front 32x24 BGR24 stride 96 (top-down)")) << log;
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (CameraCaptureTest, StartingAgainStopsTheOldRunAndKeepsCounting)
{
    fake.setScripts ({ cameraScriptOf ({ cameraFrames (2) }) });
    startCapture();
    // Also waits until the read is blocked, which shows that the script has played out and the
    // first run is still open when the second starts.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return capture->frameCount() == 2 && fake.waitingReads() == 1; }, 10000));
    startCapture();
    // The count goes on from 2 to 4, so a restart does not set it back to zero.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return capture->frameCount() == 4; }, 10000));
    EXPECT_EQ (fake.opens(), 2);
    // The old camera may close slightly later than the new one delivers, so the test waits for it.
    // The result is ignored because the next line checks the same number.
    harmolux::test::pumpUntil ([&] { return fake.liveStreams() == 1; }, 10000);
    EXPECT_EQ (fake.liveStreams(), 1) << "the first run's camera was closed";
}

//==============================================================================
namespace
{
/** A capture that writes what happens to it into a shared journal; one can hold its stop. */
class JournalCapture : public CameraCapture
{
public:
    struct Journal
    {
        // The test thread and the reaper thread both use the lines, so each access takes this
        // lock.
        std::mutex lock;
        juce::StringArray lines;
        void add (const juce::String& s)
        {
            const std::lock_guard<std::mutex> g (lock);
            lines.add (s);
        }
        // Builds the joined string while holding the lock, so the caller gets a complete text of
        // its own to compare.
        juce::String text()
        {
            const std::lock_guard<std::mutex> g (lock);
            return lines.joinIntoString (" ");
        }
    };

    // The journal and the event are only referred to, so both must outlive the capture. Without an
    // event, stop() returns at once.
    JournalCapture (juce::String n, Journal& j, juce::WaitableEvent* hold = nullptr) : name (std::move (n)), journal (j), gate (hold) {}
    // A call from another thread adds a remark to the line, so one comparison of the whole journal
    // checks the thread as well as the order.
    ~JournalCapture() override { journal.add ("delete:" + name + (onReaper() ? "" : "(wrong thread)")); }

    bool start (int, std::function<void (const juce::String&)>) override { return true; }
    void requestStop() override { journal.add ("ask:" + name); }
    void stop() override
    {
        // Written before the wait, so the test can see that the stop has begun while it is still
        // being held. The wait has a time limit so that a missing signal cannot block the thread
        // for good.
        journal.add ("stop:" + name + (onReaper() ? "" : "(wrong thread)"));
        if (gate != nullptr)
            gate->wait (10000);
    }
    bool isStreaming() const override { return false; }
    juce::int64 frameCount() const override { return 0; }
    juce::Image latestFrame() const override { return {}; }

private:
    static bool onReaper()
    {
        // JUCE returns null here for threads it did not start, the main thread among them, so the
        // pointer is checked before its name is read.
        auto* t = juce::Thread::getCurrentThread();
        return t != nullptr && t->getThreadName() == "Harmolux Camera Reaper";
    }
    juce::String name;
    Journal& journal;
    juce::WaitableEvent* gate;
};
} // namespace

TEST (CaptureReaper, HandOversAreAskedAtOnceThenStoppedNewestFirstOnTheReaperThread)
{
    JournalCapture::Journal journal;
    juce::WaitableEvent hold;
    // Declared after the journal and the event so that it is destroyed first, while the captures
    // it may still hold can use both.
    CaptureReaper reaper;
    reaper.handOver (std::make_unique<JournalCapture> ("busy", journal, &hold));
    // The reaper must be inside this held stop before more captures are handed over; otherwise it
    // could take A before B and C are waiting, and the order would be left to chance.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return journal.text().contains ("stop:busy"); }, 10000));

    for (const char* name : { "A", "B", "C" })
        reaper.handOver (std::make_unique<JournalCapture> (name, journal));
    EXPECT_EQ (journal.text(), "ask:busy stop:busy ask:A ask:B ask:C") << "each is asked to stop as it is handed over";

    hold.signal();
    // The full text is compared straight after this, so pending() may reach 0 only once the last
    // capture has been deleted, not merely stopped.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return reaper.pending() == 0; }, 10000));
    // Each capture is stopped and deleted before the next is taken. A, B and C were waiting
    // together, so they leave as C, B, A.
    EXPECT_EQ (journal.text(), "ask:busy stop:busy ask:A ask:B ask:C delete:busy stop:C delete:C stop:B delete:B stop:A delete:A");
}

TEST (CaptureReaper, ANullHandOverStartsNoThread)
{
    CaptureReaper reaper;
    reaper.handOver (nullptr);
    // A null hand-over is dropped, so it neither counts as pending nor starts the thread.
    EXPECT_FALSE (reaper.isRunning());
    EXPECT_EQ (reaper.pending(), 0);
}

// In a process of its own: the process-wide reaper does not exist before this test.
TEST (CaptureReaperIsolated, ANullHandOverMakesTheReaperWithoutAThread)
{
    // This call creates the shared reaper, so the check after it shows that creating it does not
    // start its thread.
    CaptureReaper::reap (nullptr);
    EXPECT_FALSE (CaptureReaper::instance().isRunning());

    EXPECT_EQ (CaptureReaper::instance().pending(), 0);
    EXPECT_EQ (&CaptureReaper::instance(), &CaptureReaper::instance()) << "one reaper for the process";
}
