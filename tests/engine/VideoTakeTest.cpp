// The processor's side of window video takes and of the live output, driven through fakes of the
// recorder and the live output and a free-space figure the test chooses.

#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using harmolux::test::LogCapture;
using harmolux::test::ProcessorHarness;

namespace
{
// A recorder that writes no video. It keeps what start received, including the callbacks, and the
// test fires those itself to play the part of a take that finishes, fails or pulls audio.
struct FakeRecorder : VideoRecorder
{
    bool start (juce::ComponentPeer* p, const VideoSettings& s, AudioPull pull, ErrorCallback error, FinishedCallback finished) override
    {
        ++starts;
        peer = p;
        settings = s;
        pullAudio = std::move (pull);
        onError = std::move (error);
        onFinished = std::move (finished);
        // The arguments are stored before the refusal, so onError already holds the caller's
        // callback; the parameter itself has been moved from. A refusal reports its reason first
        // and then returns false.
        if (! accept)
        {
            onError ("Could not create the video file.");
            return false;
        }
        recording = true;
        return true;
    }
    bool isRecording() const override { return recording; }
    void stop() override
    {
        // Does not call onFinished: a test that needs the take finished fires that callback
        // itself.
        ++stops;
        recording = false;
    }

    bool accept = true, recording = false;
    int starts = 0, stops = 0;
    juce::ComponentPeer* peer = nullptr;
    VideoSettings settings;
    AudioPull pullAudio;
    ErrorCallback onError;
    FinishedCallback onFinished;
};

// Keeps the last values it was given. cropTop and alphaMode begin at -1, so a test can tell a 0
// that was passed from no value at all.
struct FakeLiveOutput : LiveOutput
{
    bool start (juce::ComponentPeer*, int crop, const juce::String& name, int mode, juce::String& error) override
    {
        ++starts;
        cropTop = crop;
        senderName = name;
        alphaMode = mode;
        if (! accept)
            error = "Could not open the shared memory.";
        running = accept;
        return accept;
    }
    bool stop() override
    {
        running = false;
        return true;
    }
    bool isRunning() const override { return running; }
    void setCropTop (int crop) override { cropTop = crop; }

    bool accept = true, running = false;
    int starts = 0, cropTop = -1, alphaMode = -1;
    juce::String senderName;
};

/** A standalone processor whose video services are fakes: a recorder, a live output, the alpha
    codecs and the free space all chosen by the test. */
class VideoTakes : public ::testing::Test
{
protected:
    // The body runs after the processor is built and replaces its services. The lambdas capture
    // the fixture and read its flags when called, so a test can change recorderAvailable or
    // freeBytes between two takes.
    explicit VideoTakes (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Standalone) : harness (type)
    {
        auto& s = p().videoServices;
        s.makeRecorder = [this]() -> std::unique_ptr<VideoRecorder>
        {
            if (! recorderAvailable)
                return nullptr;
            auto r = std::make_unique<FakeRecorder>();
            // Ownership goes to the processor; the fixture keeps a plain pointer to look inside,
            // which dangles once the processor lets go of the object.
            recorder = r.get();
            return r;
        };
        s.makeLiveOutput = [this]() -> std::unique_ptr<LiveOutput>
        {
            if (! liveOutputAvailable)
                return nullptr;
            auto o = std::make_unique<FakeLiveOutput>();
            liveOutput = o.get();
            return o;
        };
        s.captureSupported = [this] { return captureSupported; };
        s.alphaCodecs = [this]
        {
            ++codecListings;
            return codecs;
        };
        s.alphaCodecsKnown = [] { return true; };
        s.freeBytes = [this] (const juce::File& folder)
        {
            askedFolder = folder;
            return freeBytes;
        };
        p().videoSaveDir = harmolux::test::testHome().getChildFile ("Takes").getFullPathName();
    }

    AudioPluginAudioProcessor& p() { return *harness.processor; }

    // Takes the pending notice away, so a second call gives "(none)" unless another one has come
    // in since.
    juce::String notice()
    {
        juce::String text;
        return p().takeVideoNotice (text) ? text : juce::String ("(none)");
    }

    // Declared before the harness, so it is there before the processor is built and still there
    // while the processor is destroyed.
    LogCapture log;
    ProcessorHarness harness;
    FakeRecorder* recorder = nullptr;
    FakeLiveOutput* liveOutput = nullptr;
    bool recorderAvailable = true, liveOutputAvailable = true, captureSupported = true;
    std::vector<AlphaVideoCodec> codecs;
    int codecListings = 0; // the real listing runs ffmpeg the first time
    // 0 means the free space is unknown, which skips the disk checks; tests that are not about the
    // disk leave it so.
    int64_t freeBytes = 0;
    juce::File askedFolder;
    // The processor only hands the window's peer to the recorder; any non-null peer will do.
    juce::ComponentPeer* const peer = reinterpret_cast<juce::ComponentPeer*> (&peerStandIn);
    int peerStandIn = 0;
};

// The same fakes as VideoTakes with only the wrapper type changed, so a refusal here comes from
// being a plug-in and not from a service that is absent.
class VideoTakesInThePlugin : public VideoTakes
{
protected:
    VideoTakesInThePlugin() : VideoTakes (juce::AudioProcessor::wrapperType_VST3) {}
};
} // namespace

TEST_F (VideoTakes, TheDiskFloorRefusesBelowTwoGigabytesAndSaysHowMuchToFree)
{
    struct Case
    {
        int64_t free;
        const char* notice; // null: the take starts
        const char* logged;
    };
    // The floor is 2,000,000,000 bytes, and having exactly that much is enough. The free figure is
    // rounded to the nearest tenth, the amount to free is rounded up: 1 byte short asks for 0.1
    // GB, 100,000,000 bytes short still asks for 0.1, and one byte more asks for 0.2.
    const Case cases[] = {
        { 1999999999, "Not enough disk space to record: only 2.0 GB free. Free up at least 0.1 GB to start recording.", "2.00 GB free on " },
        { 1900000000, "Not enough disk space to record: only 1.9 GB free. Free up at least 0.1 GB to start recording.", "1.90 GB free on " },
        { 1899999999, "Not enough disk space to record: only 1.9 GB free. Free up at least 0.2 GB to start recording.", "1.90 GB free on " },
        { 1000, "Not enough disk space to record: only 0.0 GB free. Free up at least 2.0 GB to start recording.", "0.00 GB free on " },
        { 2000000000, nullptr, nullptr },
        { 0, nullptr, nullptr }, // unknown: both checks are skipped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.free);
        freeBytes = c.free;
        const int startsBefore = recorder != nullptr ? recorder->starts : 0;
        const int warningsBefore = log.count ("Video: starting a take with only");
        const bool started = p().startVideoTake (peer, 40);
        if (c.notice == nullptr)
        {
            if (c.free == 0)
            {
                EXPECT_EQ (log.count ("Video: starting a take with only"), warningsBefore) << "unknown space skips the warning too";
            }
            EXPECT_TRUE (started);
            EXPECT_TRUE (p().videoAudioActive.load());
            EXPECT_EQ (notice(), "(none)");
            p().stopVideoTake();
            recorder->onFinished ("", false, false);
            EXPECT_FALSE (p().videoAudioActive.load());
            continue;
        }
        EXPECT_FALSE (started);
        EXPECT_FALSE (p().videoAudioActive.load());
        // The first case is a refusal and reads the recorder already, so startVideoTake has to
        // make the recorder before it looks at the disk.
        EXPECT_EQ (recorder->starts, startsBefore) << "nothing starts";
        EXPECT_EQ (notice(), c.notice);
        EXPECT_TRUE (log.contains (juce::String ("Video capture failed: ") + c.notice));
        EXPECT_TRUE (log.contains (juce::String ("Video: refused to start -- ") + c.logged + askedFolder.getFullPathName()
                                   + ", floor is 2.0 GB."));
    }
    EXPECT_EQ (askedFolder, p().getVideoSaveDir()) << "the free space of the take's folder";
}

TEST_F (VideoTakes, LowDiskOnlyWarnsAndNamesNoOtherSystem)
{
    // Above the 2.0 GB floor and below the 5.1 GB recommended, so the take starts and the log gets
    // a warning.
    freeBytes = 3000000000;
    p().videoMaxSizeMB = 100;
    p().videoTargetSeconds = 60;
    ASSERT_TRUE (p().startVideoTake (peer, 0));
    const auto folder = p().getVideoSaveDir().getFullPathName();
    EXPECT_TRUE (log.contains ("Video: starting a take with only 3.0 GB free on " + folder + " "
                               + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                               + " the system may end the capture by itself. 5.1 GB recommended."))
        << log.text();
    EXPECT_FALSE (log.contains ("macOS"));
    EXPECT_EQ (notice(), "(none)") << "a warning is only logged";
}

TEST_F (VideoTakes, BudgetBitRatesIncludingBudgetsPastThirtyTwoBits)
{
    struct Case
    {
        int megabytes, seconds, tracks, rate;
    };
    // The rates are 92 % of the budget in bits, divided by the seconds, less 128000 for each
    // track, held between 200000 and 40000000. For 100 MB, 60 s and one track, 736000000 / 60 =
    // 12266666, and less 128000 that is 12138666; four tracks take off 512000. For 1 MB over 600 s
    // the result would be negative, so the floor applies.
    const Case cases[] = {
        { 100, 60, 1, 12138666 },
        { 1, 600, 1, 200000 },      // the floor
        { 500, 60, 1, 40000000 },   // 3.68e9 budget bits: the ceiling, not a wrapped number
        { 300, 60, 1, 36672000 },   // 2.2e9 budget bits, past 2^31
        { 4000, 3600, 1, 8049777 }, // 2.9e10 budget bits
        { 100, 60, 4, 11754666 },
        { 100, 0, 1, 40000000 },    // seconds of 0 count as 1
        { 0, 60, 1, 0 },            // no budget
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.megabytes) + " MB, " + juce::String (c.seconds) + " s");
        p().videoMaxSizeMB = c.megabytes;
        p().videoTargetSeconds = c.seconds;
        p().usedRecordTrackCount = c.tracks;
        EXPECT_EQ (p().videoBitRateForBudget(), c.rate);
    }

    p().videoMaxSizeMB = 100;
    p().videoTargetSeconds = 60;
    p().usedRecordTrackCount = 2;
    ASSERT_TRUE (p().startVideoTake (peer, -5));
    const auto& s = recorder->settings;
    EXPECT_EQ (s.videoBitRate, 12010666);
    // Per track, not in total: the two tracks take 256000 off the video rate above.
    EXPECT_EQ (s.audioBitRate, 128000);
    // This is 97 % of 100 MB, a little above the 92 % that the bit rate is worked out from.
    EXPECT_EQ (s.sizeBudgetBytes, 97000000);
    EXPECT_EQ (s.trackCount, 2);
    EXPECT_EQ (s.cropTop, 0) << "a negative crop becomes 0";
    EXPECT_EQ (s.framesPerSecond, 60);
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_FALSE (s.alpha);
    EXPECT_TRUE (s.outputPath.endsWith (".mp4"));
    EXPECT_EQ (recorder->peer, peer);
    EXPECT_EQ (codecListings, 0) << "an MP4 take never waits for ffmpeg's encoder list";
}

TEST_F (VideoTakes, AnAlphaTakeHasNoBudgetAndAMovName)
{
    codecs = { { 2, "QuickTime Animation (lossless)", "" }, { 3, "Apple ProRes 4444", "" } };
    p().videoAlpha = true;
    p().videoAlphaCodec = 7; // not offered here: the first listed codec is used
    // With a budget set, the zeros below show that an alpha take ignores it.
    p().videoMaxSizeMB = 100;
    p().videoRes = 2;
    p().videoFps = 30;
    ASSERT_TRUE (p().startVideoTake (peer, 12));
    const auto& s = recorder->settings;
    EXPECT_TRUE (s.alpha);
    EXPECT_EQ (s.alphaCodec, 2);
    EXPECT_EQ (s.videoBitRate, 0);
    EXPECT_EQ (s.audioBitRate, 0);
    EXPECT_EQ (s.sizeBudgetBytes, 0);
    EXPECT_EQ (s.outputHeight, 720);
    EXPECT_EQ (s.framesPerSecond, 30);
    EXPECT_TRUE (s.outputPath.endsWith (".mov"));
    EXPECT_EQ (p().videoBitRateForBudget(), 0);

    p().videoAlphaCodec = 3;
    EXPECT_EQ (p().getEffectiveAlphaCodec(), 3);
    // The fake returns the list as it stands at each call, so emptying it takes alpha away
    // although videoAlpha itself stays true.
    codecs.clear();
    EXPECT_FALSE (p().isAlphaVideoEnabled()) << "no codec, no alpha";
    EXPECT_EQ (p().getEffectiveAlphaCodec(), 3) << "the saved id when none is listed";
}

TEST_F (VideoTakes, ATakenFileNameGetsANumberedSuffix)
{
    // Names carry the time to the second, so the clock may tick between two calls. Such an attempt
    // proves nothing and is repeated, up to five attempts in all.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto first = p().makeVideoTakeFile();
        ASSERT_TRUE (first.getParentDirectory().isDirectory()) << "the folder is created";
        // The file has to exist on disk, since the next name is chosen by which files are already
        // there.
        first.create();
        const auto second = p().makeVideoTakeFile();
        second.create();
        const auto third = p().makeVideoTakeFile();
        if (second.getFileNameWithoutExtension() != first.getFileNameWithoutExtension() + "_2")
            continue; // the clock passed a second between the names: try again
        EXPECT_TRUE (first.getFileName().startsWith ("Harmolux_"));
        EXPECT_EQ (first.getFileName().length(), juce::String ("Harmolux_20261214_031500.mp4").length());
        EXPECT_EQ (third.getFileName(), first.getFileNameWithoutExtension() + "_3.mp4");
        return;
    }
    FAIL() << "never got two names within one second";
}

TEST_F (VideoTakes, CallbacksOfAnEarlierTakeOrAfterTheProcessorIsGoneAreIgnored)
{
    ASSERT_TRUE (p().startVideoTake (peer, 0));
    auto* take3 = recorder;
    // Copied here, before a later start can overwrite the callbacks held in the recorder.
    auto finished3 = take3->onFinished;
    auto error3 = take3->onError;
    finished3 ("/takes/three.mp4", true, false);
    EXPECT_FALSE (p().videoAudioActive.load());
    EXPECT_EQ (p().getLastVideoFile(), "/takes/three.mp4");
    take3->recording = false;

    ASSERT_TRUE (p().startVideoTake (peer, 0));
    // Late news of take 3 while take 4 runs. The last argument, true for the size limit, would
    // show up in consumeSizeLimitStop if the callback were let through.
    finished3 ("/takes/late.mp4", true, true);
    error3 ("late failure");
    EXPECT_TRUE (p().videoAudioActive.load()) << "take 4 still runs";
    EXPECT_EQ (p().getLastVideoFile(), "/takes/three.mp4");
    EXPECT_FALSE (p().consumeSizeLimitStop());
    EXPECT_EQ (notice(), "(none)");

    recorder->onFinished ("/takes/four.mp4", true, true);
    EXPECT_EQ (p().getLastVideoFile(), "/takes/four.mp4");
    EXPECT_TRUE (p().consumeSizeLimitStop());
    EXPECT_FALSE (p().consumeSizeLimitStop()) << "read once";

    ASSERT_TRUE (p().startVideoTake (peer, 0));
    recorder->onError ("The encoder stopped.");
    EXPECT_FALSE (p().videoAudioActive.load());
    EXPECT_EQ (notice(), "The encoder stopped.");
    EXPECT_TRUE (log.contains ("Video capture failed: The encoder stopped."));

    // Copied out first, because the recorder and its members go away with the processor.
    auto lateFinished = recorder->onFinished;
    auto lateError = recorder->onError;
    harness.processor.reset();
    recorder = nullptr;
    lateFinished ("/takes/gone.mp4", true, true); // must not touch the deleted processor
    lateError ("gone");
}

TEST_F (VideoTakes, TheAudioPullReadsWhatProcessBlockWroteAndLogsAnOverrunOnce)
{
    ASSERT_TRUE (p().startVideoTake (peer, 0));
    auto pull = recorder->pullAudio;
    std::vector<float> out (2 * 4096);
    EXPECT_EQ (pull (nullptr, 512), 0);
    EXPECT_EQ (pull (out.data(), 0), 0);
    EXPECT_EQ (pull (out.data(), 512), 0) << "nothing written yet";

    harness.run(); // processBlock writes videoRing while the take runs
    EXPECT_EQ (p().videoRing.getTotalFrames(), 512);
    // Of the 512 frames written this takes 412, so the next request for 512 gets the remaining
    // 100.
    EXPECT_EQ (pull (out.data(), 412), 412);
    EXPECT_EQ (pull (out.data(), 512), 100) << "only what the ring holds";

    // Known samples, interleaved frame by frame.
    const float left[3] = { 0.1f, 0.2f, 0.3f }, right[3] = { -0.1f, -0.2f, -0.3f };
    const float* channels[2] = { left, right };
    // Written straight into the ring so that the values are known; asking for 8 frames gives the 3
    // there are, left before right.
    p().videoRing.write (channels, 2, 3);
    ASSERT_EQ (pull (out.data(), 8), 3);
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 6), (std::vector<float> { 0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f }));

    // A stall of three seconds: far more than the two-second ring holds.
    for (int i = 0; i < 3 * 48000 / 512 + 1; ++i)
        harness.run();
    const int capacity = p().videoRing.getFrames();
    const auto total = p().videoRing.getTotalFrames();
    // 515 frames were read before the stall, and the ring keeps just the newest frames up to its
    // capacity; what lies between is lost. The stall adds 282 blocks, so the total is 144899. A
    // capacity of 96000 frames, two seconds, would make the loss 144899 - 96000 - 515 = 48384.
    const auto expectedDrop = total - capacity - (512 + 3);
    EXPECT_EQ (pull (out.data(), 512), 512);
    // A second pull after the overrun must not log it again; the count below stays at 1.
    EXPECT_EQ (pull (out.data(), 512), 512);
    EXPECT_EQ (log.count ("Video: audio ring overran -- dropped "), 1);
    EXPECT_TRUE (log.contains ("Video: audio ring overran -- dropped " + juce::String (expectedDrop)
                               + " frames; this take's audio will drift early."));
}

TEST_F (VideoTakes, RefusalsOfTheStandaloneReachTheUser)
{
    EXPECT_FALSE (p().startVideoTake (nullptr, 0));
    EXPECT_EQ (notice(), "No window to record. Try again once the Harmolux window is on screen.");
    EXPECT_EQ (notice(), "(none)") << "a notice is taken once";

    recorderAvailable = false;
    EXPECT_FALSE (p().startVideoTake (peer, 0));
    EXPECT_EQ (notice(), "Video recording isn't available on this system.");
    EXPECT_TRUE (log.contains ("Video capture failed: Video recording isn't available on this system."));

    recorderAvailable = true;
    ASSERT_TRUE (p().startVideoTake (peer, 0)); // makes the recorder
    recorder->onFinished ("", false, false);
    recorder->recording = false;
    // The fake exists only once a take has been tried with a recorder available, so one is run and
    // ended before the recorder can be told to refuse.
    recorder->accept = false;
    EXPECT_FALSE (p().startVideoTake (peer, 0));
    EXPECT_FALSE (p().videoAudioActive.load());
    EXPECT_EQ (notice(), "Could not create the video file.") << "the recorder's own reason";
    EXPECT_FALSE (p().isAnyRecordingActive());
}

TEST_F (VideoTakes, TheLinuxServicesRecordThroughFfmpeg)
{
    // Puts the default services in place of the fakes, so this test depends on the ffmpeg
    // installed on the machine.
    p().videoServices = VideoServices();
    // Setup installs Debian's ffmpeg, which has libx264, aac, qtrle and prores_ks.
    EXPECT_NE (p().videoServices.makeRecorder(), nullptr);
    std::vector<int> ids;
    for (const auto& codec : alphaVideoCodecs())
        ids.push_back (codec.id);
    EXPECT_EQ (ids, (std::vector<int> { 2, 3 }));
    // The live output is there wherever an X display is (its own tests publish a real window).
    EXPECT_EQ (p().isLiveOutputAvailable(), windowCaptureSupported());
}

TEST_F (VideoTakes, TheLiveOutputStartsOnceWithTheClampedAlphaModeAndStops)
{
    juce::String error;
    // Three gates are tried in this test: capture support, making the output and, at the end, the
    // output's own start. error is cleared before the second, so that an old message cannot pass
    // for a new one.
    captureSupported = false;
    EXPECT_FALSE (p().startLiveOutput (peer, 0, error));
    EXPECT_EQ (error, "Live output is not available in this build.");

    captureSupported = true;
    liveOutputAvailable = false;
    error = {};
    EXPECT_FALSE (p().startLiveOutput (peer, 0, error));
    EXPECT_EQ (error, "Could not create the " + liveOutputName() + " output.");
    EXPECT_FALSE (error.contains ("Spout"));

    liveOutputAvailable = true;
    p().syphonAlphaMode = 5;
    error = {};
    ASSERT_TRUE (p().startLiveOutput (peer, 30, error));
    EXPECT_EQ (liveOutput->senderName, "Harmolux");
    EXPECT_EQ (liveOutput->alphaMode, 2);
    EXPECT_EQ (liveOutput->cropTop, 30);
    EXPECT_TRUE (p().isLiveOutputRunning());
    // A start while running reports success without calling the output again, which the count of 1
    // shows.
    EXPECT_TRUE (p().startLiveOutput (peer, 30, error));
    EXPECT_EQ (liveOutput->starts, 1) << "already running";
    p().setLiveOutputCropTop (44);
    EXPECT_EQ (liveOutput->cropTop, 44);
    p().stopLiveOutput();
    EXPECT_FALSE (p().isLiveOutputRunning());

    // Set on the object made earlier, so the processor has to keep it after the stop: a newly made
    // fake would accept.
    liveOutput->accept = false;
    EXPECT_FALSE (p().startLiveOutput (peer, 0, error));
    EXPECT_EQ (error, "Could not open the shared memory.");
}

TEST_F (VideoTakesInThePlugin, EveryStartIsRefusedWithoutANotice)
{
    EXPECT_FALSE (p().startVideoTake (peer, 0));
    EXPECT_EQ (notice(), "(none)");
    EXPECT_EQ (recorder, nullptr) << "no recorder is made";
    juce::String error;
    EXPECT_FALSE (p().startLiveOutput (peer, 0, error));
    EXPECT_EQ (error, "Live output is not available in this build.");
    EXPECT_FALSE (p().isLiveOutputAvailable());
    // The field takes the value, but the getter answers 0 in a plug-in; the standalone test below
    // gets 1 for the same setting.
    p().recordFormat = 1;
    EXPECT_EQ (p().getRecordFormat(), 0) << "no video format in the plug-in";
}

TEST_F (VideoTakes, ADeviceRestartMidTakeStopsTheTakeAndRenewsTheRing)
{
    ASSERT_TRUE (p().startVideoTake (peer, 0));
    // Puts audio into the ring, so that the 0 frames after the restart show renewed storage.
    harness.run();
    ASSERT_GT (p().videoRing.getTotalFrames(), 0);
    p().recordFormat = 1;
    EXPECT_EQ (p().getRecordFormat(), 1);
    EXPECT_TRUE (p().isAnyRecordingActive());

    // Part of the work happens inside this call: the audio flag falls and the notice is set. The
    // recorder's stop is posted to the message thread, so it shows only after the messages are
    // pumped.
    p().prepareToPlay (44100.0, 256);
    EXPECT_FALSE (p().videoAudioActive.load());
    EXPECT_EQ (notice(), "Recording stopped mid-take: the audio device restarted, which tears down the capture. "
                         "Nothing was lost before that point.");
    EXPECT_TRUE (log.contains ("Video capture failed: Recording stopped mid-take:"));
    EXPECT_EQ (recorder->stops, 0) << "the recorder is stopped on the message thread";

    harmolux::test::pumpMessages (50);
    EXPECT_EQ (recorder->stops, 1);
    EXPECT_EQ (p().videoRing.getTotalFrames(), 0) << "fresh storage";
    EXPECT_EQ (p().videoRing.getChannels(), 8);
    EXPECT_EQ (p().videoRing.getSampleRate(), 44100.0);

    // The posted half arriving after the processor is gone does nothing.
    ASSERT_TRUE (p().startVideoTake (peer, 0));
    // This restart posts its stop again; the processor is destroyed before the messages are
    // pumped, so the posted call runs without it.
    p().prepareToPlay (48000.0, 512);
    harness.processor.reset();
    harmolux::test::pumpMessages (50);
}
