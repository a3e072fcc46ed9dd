// Starts of the window recorder that must fail: each reports its sentence once, never finishes,
// leaves nothing recording, gives back its power-throttling count and leaves no empty file. What
// fails before ffmpeg is asked refuses the start; ffmpeg itself starts after the start returned,
// so its failure ends the take that began.

#include "capture/LinuxVideoRecorder.h"
#include "engine/BackgroundJobs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Drives LinuxVideoRecorder into failing starts on a real desktop window and counts what its
// callbacks report. The fixture gives each test a 320 x 240 window and a scratch folder of its
// own. Without a display SetUp skips the test, yet TearDown still runs and then meets a null
// window and a folder that was never created. One test walks a table of cases with a new recorder
// for each, the other passes no window at all. Both pump the message loop before reading their
// counts, so that a callback still queued is counted too.
struct RecorderStart : ::testing::Test
{
    std::unique_ptr<juce::Component> window;
    juce::File folder = harmolux::test::testHome().getChildFile ("video-start").getNonexistentSibling();

    void SetUp() override
    {
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs an X display";
        folder.createDirectory();
        window = std::make_unique<juce::Component>();
        window->setSize (320, 240);
        // Only a component on the desktop has a peer; without this getPeer() would give null and
        // each case would fail for that reason instead of its own.
        window->addToDesktop (0);
    }

    void TearDown() override
    {
        window.reset();
        folder.deleteRecursively();
    }
};
} // namespace

TEST_F (RecorderStart, FailedStartsReportOnceAndNeverFinish)
{
    struct Case
    {
        const char* what;
        bool alpha;
        int codec;
        int windowSize;
        const char* ffmpeg;
        juce::String path;
        juce::String message;
        bool refused = true; // false: the take begins and ends by itself
    };
    const auto file = folder.getChildFile ("take.mp4").getFullPathName();
    const Case cases[] = {
        { "unknown alpha codec", true, 5, 320, "/usr/bin/ffmpeg", file,
          "Alpha video: the bundled ffmpeg cannot encode the selected codec (id 5). Pick another in Settings > Video & streaming > Video." },
        { "window under 2 x 2", false, 0, 1, "/usr/bin/ffmpeg", file, "The Harmolux window is too small to capture." },
        { "unwritable folder", false, 0, 320, "/usr/bin/ffmpeg", "/proc/harmolux-nowhere/take.mp4", "Could not create the video file." },
        { "ffmpeg cannot start", false, 0, 320, "/nonexistent/ffmpeg", file, "Could not begin writing the video file.", false },
        { "alpha encoder cannot start", true, 2, 320, "/nonexistent/ffmpeg", file, "Alpha video: Could not start ffmpeg (2).", false },
    };

    for (const auto& c : cases)
    {
        window->setSize (c.windowSize, c.windowSize);
        LinuxVideoRecorder recorder;
        recorder.ffmpegPath = c.ffmpeg;
        VideoSettings s;
        s.alpha = c.alpha;
        s.alphaCodec = c.codec;
        s.outputPath = c.path;
        juce::StringArray errors;
        int finished = 0;
        // Compared with itself after the take, so a count already held elsewhere does not matter.
        const int holders = harmolux::powerThrottlingHolders();

        // start() returns true when a take begins, so the result must differ from refused: false
        // for the first three cases, true for the two whose ffmpeg does not exist.
        EXPECT_NE (recorder.start (window->getPeer(), s, [] (float*, int) { return 0; },
                                   [&] (const juce::String& m) { errors.add (m); }, [&] (auto&&...) { ++finished; }),
                   c.refused)
            << c.what;
        // Waits before stop() is called, so the end seen here is the recorder's own doing.
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! recorder.isRecording() && ! recorder.isFinishing(); }, 10000))
            << c.what;
        EXPECT_EQ (harmolux::powerThrottlingHolders(), holders) << c.what;
        // Stopping after the failure must add neither a second error nor a finished call.
        recorder.stop();
        harmolux::test::pumpMessages (100);
        // Comparing whole arrays checks the number of reports as well as the wording.
        EXPECT_EQ (errors, juce::StringArray { c.message }) << c.what;
        EXPECT_EQ (finished, 0) << c.what;
        EXPECT_FALSE (juce::File (file).exists()) << c.what << ": no empty file is left behind";
    }
}

TEST_F (RecorderStart, NoWindowCallsNothing)
{
    LinuxVideoRecorder recorder;
    int calls = 0;
    EXPECT_FALSE (recorder.start (nullptr, VideoSettings(), [&] (float*, int) { ++calls; return 0; },
                                  [&] (const juce::String&) { ++calls; }, [&] (auto&&...) { ++calls; }));
    // Neither the first stop() nor a repeated one may call back when nothing was started.
    recorder.stop();
    recorder.stop();
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (recorder.isRecording());
}
