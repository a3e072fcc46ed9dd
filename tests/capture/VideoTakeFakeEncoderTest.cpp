// Whole window takes against fake ffmpeg programs that open and probe their inputs one after
// another, as ffmpeg does: the video first, then each track's sound, reading nothing else
// meanwhile. A slow start must cost no stream, an input ffmpeg reaches only after the take ended
// must not hang the finish, and a take that lost frames is never reported as saved.

#include "capture/LinuxVideoRecorder.h"
#include "capture/TimedPictureStream.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>

namespace
{
/** Sound of two tracks pulled in real time at 48 kHz; silent (nothing to pull) when asked. */
struct FakeEncoderTonePull
{
    bool silent = false;
    int64_t served = 0;
    double start = juce::Time::getMillisecondCounterHiRes();
    int operator() (float* destination, int frames)
    {
        if (silent)
            return 0;
        const auto due = (int64_t) ((juce::Time::getMillisecondCounterHiRes() - start) * 48.0);
        const int n = (int) juce::jlimit<int64_t> (0, frames, due - served);
        for (int i = 0; i < n * 4; ++i)
            destination[i] = 0.25f * (float) std::sin ((double) (served * 4 + i) * 0.01);
        served += n;
        return n;
    }
};

struct FakeEncoderTakes : ::testing::Test
{
    std::unique_ptr<juce::Component> window;
    juce::File folder = harmolux::test::testHome().getChildFile ("fake-encoder-takes").getNonexistentSibling();

    void SetUp() override
    {
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs an X display";
        folder.createDirectory();
        window = std::make_unique<juce::Component>();
        window->setSize (320, 240);
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        harmolux::test::pumpMessages (100);
    }

    void TearDown() override
    {
        window.reset();
        folder.deleteRecursively();
    }

    /** A fake ffmpeg: V, A1, A2 are its inputs in order, OUT its output, FIRST the bytes of the
        picture stream up to the end of its first picture (the stream's header, the picture's
        head and its pixels). */
    juce::String script (const juce::String& name, const juce::String& body)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithText ("#!/bin/bash\n"
                           "inputs=(); prev=''; for a in \"$@\"; do [ \"$prev\" = -i ] && inputs+=(\"$a\"); prev=\"$a\"; done\n"
                           "V=\"${inputs[0]}\"; A1=\"${inputs[1]}\"; A2=\"${inputs[2]}\"; OUT=\"${@: -1}\"; OUT=\"${OUT#file:}\"\n"
                           "FIRST=" + juce::String (firstPictureBytes()) + "\n"
                           + body + "\n", false, false, "\n");
        f.setExecutePermission (true);
        return f.getFullPathName();
    }

    struct Result
    {
        int finished = 0;
        bool saved = false;
        juce::String path;
        juce::StringArray errors;
        double finishedAfterStopSeconds = 0.0;
    };

    /** One two-track MP4 take of the window through the program, stopped after takeMs. */
    void take (const juce::String& program, bool silent, int takeMs, Result& r)
    {
        LinuxVideoRecorder recorder;
        recorder.ffmpegPath = program;
        recorder.timeouts.pipeOpenMs = 3000;
        recorder.timeouts.writeMs = 2500;
        recorder.timeouts.exitMs = 20000;
        VideoSettings s;
        s.trackCount = 2;
        s.outputPath = folder.getChildFile ("take.mp4").getFullPathName();
        auto pull = std::make_shared<FakeEncoderTonePull>();
        pull->silent = silent;
        double stoppedAt = 0.0;
        ASSERT_TRUE (recorder.start (window->getPeer(), s, [pull] (float* d, int n) { return (*pull) (d, n); },
                                     [&r] (const juce::String& m) { r.errors.add (m); },
                                     [&r, &stoppedAt] (const juce::String& path, bool saved, bool)
                                     {
                                         ++r.finished;
                                         r.saved = saved;
                                         r.path = path;
                                         r.finishedAfterStopSeconds = (juce::Time::getMillisecondCounterHiRes() - stoppedAt) / 1000.0;
                                     }));
        harmolux::test::pumpMessages (takeMs);
        stoppedAt = juce::Time::getMillisecondCounterHiRes();
        recorder.stop();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&r] { return r.finished == 1; }, 40000));
    }

    static int64_t firstPictureBytes()
    {
        const size_t pixels = 320 * 240 * 4;
        return (int64_t) (timedpictures::header (320, 240).size() + timedpictures::pictureHead (0, pixels).size + pixels);
    }

    /** The end of the last picture of the picture stream the fake kept, in seconds, by ffprobe. */
    double videoSeconds() const
    {
        const auto lines = juce::StringArray::fromLines (
            harmolux::test::toolOutput ({ "ffprobe", "-v", "error", "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                                          folder.getChildFile ("take.mp4.mkv").getFullPathName() })
                .trim());
        return lines.isEmpty() ? 0.0 : lines[lines.size() - 1].getDoubleValue() + 1.0 / 60.0;
    }

    int64_t count (const juce::String& suffix) const
    {
        return folder.getChildFile ("take.mp4" + suffix).loadFileAsString().trim().getLargeIntValue();
    }
};
} // namespace

TEST_F (FakeEncoderTakes, ASlowStartThatProbesEachInputInTurnLosesNoStream)
{
    // The first track's stream fills while the fake takes its time before opening the second;
    // it then reads nothing until the second track's first bytes arrive.
    const auto program = script ("probing", "exec 3<\"$V\"; head -c $FIRST <&3 > \"$OUT.mkv\"\n"
                                            "exec 4<\"$A1\"; head -c 4096 <&4 > /dev/null\n"
                                            "sleep 0.8\n"
                                            "exec 5<\"$A2\"; head -c 4096 <&5 > /dev/null\n"
                                            "(cat <&3 >> \"$OUT.mkv\") & (cat <&4 | wc -c > \"$OUT.a1\") & "
                                            "(cat <&5 | wc -c > \"$OUT.a2\") & wait\n"
                                            "echo done > \"$OUT\"; exit 0");
    Result r;
    take (program, false, 1500, r);
    EXPECT_TRUE (r.errors.isEmpty()) << r.errors.joinIntoString ("; ");
    EXPECT_TRUE (r.saved);

    const auto track1 = count (".a1") + 4096, track2 = count (".a2") + 4096;
    const double soundSeconds = (double) track1 / (48000.0 * 4.0);
    EXPECT_EQ (track1, track2) << "both tracks carry the whole take";
    EXPECT_GT (soundSeconds, 1.2);
    EXPECT_NEAR (videoSeconds(), soundSeconds, 0.05) << "the video lasts as long as its sound";
}

TEST_F (FakeEncoderTakes, InputsReachedOnlyAfterTheTakeEndedGetTheirEndAndTheFinishDoesNotHang)
{
    // No sound ever comes: the fake waits opening the first track's stream, then the second's,
    // which the recorder never opened.
    const auto program = script ("waiting", "exec 3<\"$V\"; head -c $FIRST <&3 > /dev/null; cat <&3 > /dev/null &\n"
                                            "exec 4<\"$A1\"; cat <&4 > /dev/null\n"
                                            "exec 5<\"$A2\"; cat <&5 > /dev/null\n"
                                            "wait; echo done > \"$OUT\"; exit 0");
    Result r;
    take (program, true, 500, r);
    EXPECT_TRUE (r.saved);
    EXPECT_LT (r.finishedAfterStopSeconds, 12.0) << "ended with the inputs, not at the 20 s exit time-out";
}

TEST_F (FakeEncoderTakes, ATakeThatLostFramesIsKeptButNeverReportedAsSaved)
{
    // The fake probes the video, then reads only the sound, and still exits with 0 and a file.
    const auto program = script ("novideo", "exec 3<\"$V\"; head -c $FIRST <&3 > /dev/null\n"
                                            "exec 4<\"$A1\"; exec 5<\"$A2\"; cat <&4 > /dev/null & cat <&5 > /dev/null & wait\n"
                                            "echo partial > \"$OUT\"; exit 0");
    Result r;
    take (program, false, 1500, r);
    EXPECT_FALSE (r.saved);
    EXPECT_TRUE (juce::File (r.path).existsAsFile()) << "the partial file is kept";
}

TEST_F (FakeEncoderTakes, ATakeBegunBeforeTheProbeAnsweredRunsTheFfmpegItFoundOnceItAnswers)
{
    const auto program = script ("found", "(cat \"$V\" | wc -c > \"$OUT.v\") & cat \"$A1\" > /dev/null & cat \"$A2\" > /dev/null & wait\n"
                                          "echo found > \"$OUT\"; exit 0");
    // The probe holds its answer until the test lets it go; past the hang guard it answers anyway,
    // so a start that waited for it shows as a start that found the answer known.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<int> runs { 0 };
    FfmpegProbeCache probe ([&runs, opened, program] (const std::atomic<bool>&) -> std::optional<FfmpegProbeResult>
    {
        ++runs;
        opened.wait_for (std::chrono::milliseconds (harmolux::test::hangGuardMs));
        FfmpegProbeResult found;
        found.path = program;
        found.hasLibx264 = found.hasAac = true;
        return found;
    });

    LinuxVideoRecorder recorder;
    recorder.probe = &probe;
    recorder.timeouts.exitMs = 20000;
    VideoSettings s;
    s.trackCount = 2;
    s.outputPath = folder.getChildFile ("take.mp4").getFullPathName();
    auto pull = std::make_shared<FakeEncoderTonePull>();
    Result r;
    ASSERT_TRUE (recorder.start (window->getPeer(), s, [pull] (float* d, int n) { return (*pull) (d, n); },
                                 [&r] (const juce::String& m) { r.errors.add (m); },
                                 [&r] (const juce::String& path, bool saved, bool)
                                 {
                                     ++r.finished;
                                     r.saved = saved;
                                     r.path = path;
                                 }));
    EXPECT_EQ (probe.known(), nullptr) << "the start did not wait for the probe";
    EXPECT_TRUE (recorder.isRecording());
    gate.set_value();
    harmolux::test::pumpMessages (1500);
    recorder.stop();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&r] { return r.finished == 1; }, harmolux::test::hangGuardMs));

    EXPECT_TRUE (r.errors.isEmpty()) << r.errors.joinIntoString ("; ");
    EXPECT_TRUE (r.saved);
    EXPECT_EQ (juce::File (r.path).loadFileAsString().trim(), "found") << "the take ran the ffmpeg the probe found";
    EXPECT_GT (count (".v"), 0) << "the pictures of the wait reached it";
    EXPECT_EQ (runs.load(), 1);
}
