// The processor's audio sources and record tracks: switching the desktop capture (through a
// stand-in capture), the notices the editor takes, the record-track layout and its ring.

#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

using harmolux::test::LogCapture;
using harmolux::test::ProcessorHarness;

namespace
{
/** A capture that keeps its callbacks so the test can play the capture thread. */
struct FakeCapture : DesktopAudioCapture
{
    bool start (AudioCallback a, FormatCallback f, ErrorCallback e) override
    {
        ++starts;
        if (refuse)
            return false;
        audio = std::move (a);
        format = std::move (f);
        error = std::move (e);
        running = true;
        return true;
    }
    bool stop() override
    {
        ++stops;
        return std::exchange (running, false);
    }
    bool isRunning() const override { return running; }

    AudioCallback audio;
    FormatCallback format;
    ErrorCallback error;
    bool running = false, refuse = false;
    int starts = 0, stops = 0;
};

struct FakeVideoRecorder : VideoRecorder
{
    bool isRecording() const override { return recording; }
    void stop() override { recording = false; }
    bool recording = true;
};

FakeCapture& installFakeCapture (AudioPluginAudioProcessor& p)
{
    auto fake = std::make_unique<FakeCapture>();
    auto& ref = *fake;
    p.desktopCapture = std::move (fake);
    return ref;
}
} // namespace

TEST (AudioSources, DesktopCaptureFeedsSlot1AndReportsItsFailuresAsNotice2)
{
    LogCapture log;
    ProcessorHarness h;
    auto& p = *h.processor;
    auto& capture = installFakeCapture (p);

    p.setDesktopCaptureEnabled (true);
    ASSERT_EQ (capture.starts, 1);
    EXPECT_TRUE (p.desktopCaptureOn.load());
    EXPECT_TRUE (p.sourceHub.isSourceActive (SourceHub::desktopSlot));
    p.setDesktopCaptureEnabled (true);
    EXPECT_EQ (capture.starts, 1) << "a running capture is not started again";

    // What the capture thread delivers lands in slot 1 at the capture's rate.
    std::vector<float> l (441, 0.5f), r (441, 0.25f);
    const float* ch[2] = { l.data(), r.data() };
    capture.audio (ch, 2, 441, 44100.0);
    EXPECT_EQ (p.sourceHub.slots[SourceHub::desktopSlot].sourceRate.load(), 44100.0);
    EXPECT_EQ (p.sourceHub.slots[SourceHub::desktopSlot].writeIndex.load(), 441);

    capture.error ("giving up after 10 failed reopens (pa_stream_get_state 0xc: Entity killed).");
    EXPECT_TRUE (log.contains ("Desktop capture failed: giving up after 10 failed reopens (pa_stream_get_state 0xc: Entity killed)."));
    int code = 0;
    ASSERT_TRUE (p.takeCaptureFailureNotice (code));
    EXPECT_EQ (code, 2);
    EXPECT_FALSE (p.takeCaptureFailureNotice (code)) << "taken once";

    // A device restart stops the capture and starts it again at the new rate.
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (capture.stops, 1);
    EXPECT_EQ (capture.starts, 2);
    EXPECT_TRUE (p.desktopCaptureOn.load());

    p.setDesktopCaptureEnabled (false);
    EXPECT_EQ (capture.stops, 2);
    EXPECT_FALSE (capture.running);
    EXPECT_FALSE (p.desktopCaptureOn.load());
    EXPECT_FALSE (p.sourceHub.isSourceActive (SourceHub::desktopSlot));
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (capture.starts, 2) << "a capture that was off stays off";
}

TEST (AudioSources, RefusedStartOrPluginLeavesTheDesktopOff)
{
    {
        LogCapture log;
        ProcessorHarness h;
        auto& capture = installFakeCapture (*h.processor);
        capture.refuse = true;
        h.processor->setDesktopCaptureEnabled (true);
        EXPECT_FALSE (h.processor->desktopCaptureOn.load());
        EXPECT_FALSE (h.processor->sourceHub.isSourceActive (SourceHub::desktopSlot));
        EXPECT_TRUE (log.contains ("Desktop capture: start() refused (permission denied, or no capturable output device)."));
        int code = 0;
        EXPECT_TRUE (h.processor->takeCaptureFailureNotice (code));
        EXPECT_EQ (code, 2);
    }
    {
        LogCapture log;
        ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
        h.processor->setDesktopCaptureEnabled (true);
        EXPECT_EQ (h.processor->desktopCapture, nullptr);
        EXPECT_FALSE (h.processor->desktopCaptureOn.load());
        EXPECT_TRUE (log.contains ("Desktop capture unavailable (not Standalone, or the OS backend reports unsupported)."));
        h.processor->setAudioInputEnabled (true);
        EXPECT_FALSE (h.processor->inputTap.isOn()) << "the plug-in uses its input bus";
        EXPECT_FALSE (log.contains ("Audio input:"));
    }
}

TEST (AudioSources, FirstFailureWinsUntilTheEditorTakesIt)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.raiseCaptureFailureNotice (1);
    p.raiseCaptureFailureNotice (2);
    int code = 0;
    ASSERT_TRUE (p.takeCaptureFailureNotice (code));
    EXPECT_EQ (code, 1);
    p.raiseCaptureFailureNotice (2);
    ASSERT_TRUE (p.takeCaptureFailureNotice (code));
    EXPECT_EQ (code, 2);

    juce::String text;
    EXPECT_FALSE (p.takeInputNotice (text));
    p.setInputFallbackNotice ("USB Mic", "");
    ASSERT_TRUE (p.takeInputNotice (text));
    EXPECT_EQ (text, "USB Mic isn't connected. Using the system default");
    p.setInputFallbackNotice ("USB Mic", "Pulseaudio input");
    ASSERT_TRUE (p.takeInputNotice (text));
    EXPECT_EQ (text, "USB Mic isn't connected. Using Pulseaudio input");
    EXPECT_FALSE (p.takeInputNotice (text));
}

TEST (AudioSources, InputThatCannotOpenIsLoggedWithTheOutputAndTheSameDeviceRaisesNothing)
{
    LogCapture log;
    ProcessorHarness h;
    auto& p = *h.processor;
    // No sound server and no sound card here: nothing can be opened.
    setenv ("XDG_RUNTIME_DIR", harmolux::test::testHome().getFullPathName().toRawUTF8(), 1);
    p.outputDeviceName = [] { return juce::String ("Some Output"); };
    p.setInputDevice ("Missing Mic");
    p.setAudioInputEnabled (true);
    ASSERT_TRUE (harmolux::test::inputTapSettles (p));
    if (p.inputTap.isRunning())
        GTEST_SKIP() << "this machine has an input device";
    EXPECT_TRUE (log.contains ("Audio input: \"Missing Mic\" is not connected -- falling back to the system default"));
    EXPECT_TRUE (log.contains ("Audio input: could not open device \"Missing Mic\": "));
    EXPECT_TRUE (log.contains ("[output device currently open: \"Some Output\"]"));
    EXPECT_EQ (p.inputDevice.get(), "Missing Mic");
    EXPECT_FALSE (p.sourceHub.isSourceActive (SourceHub::inputSlot));
    int code = 0;
    ASSERT_TRUE (p.takeCaptureFailureNotice (code));
    EXPECT_EQ (code, 1);

    // The input is the device the output plays through: a conflict, not a permission problem.
    p.outputDeviceName = [] { return juce::String ("Missing Mic"); };
    p.setAudioInputEnabled (true);
    ASSERT_TRUE (harmolux::test::inputTapSettles (p));
    EXPECT_TRUE (log.contains ("Audio input: that is the SAME device the synth is playing through. A duplex driver (ALSA) "
                               "cannot be opened twice in one process, so this is a device conflict, NOT a microphone "
                               "permission problem."));
    EXPECT_FALSE (p.takeCaptureFailureNotice (code));

    // The system default that cannot open is shown as such.
    p.setInputDevice ("");
    p.setAudioInputEnabled (true);
    ASSERT_TRUE (harmolux::test::inputTapSettles (p));
    EXPECT_TRUE (log.contains ("Audio input: could not open device \"<system default>\": "));
}

TEST (AudioSources, RecordTracksFollowTheRoutingAndGrowTheRingOnce)
{
    LogCapture log;
    ProcessorHarness h;
    auto& p = *h.processor;
    p.startClipHistory();
    ASSERT_EQ (p.recordRing.getChannels(), 2);

    // Slots routed to tracks 1 and 3.
    ASSERT_TRUE (p.setSourceRecordTracks (SourceHub::appSlot, 0b0001));
    ASSERT_TRUE (p.setSourceRecordTracks (SourceHub::desktopSlot, 0b0100));
    EXPECT_TRUE (log.contains ("Record tracks: 2 active (T1, T3), ring 4 ch (reallocated)"));
    EXPECT_EQ (p.usedRecordTrackCount, 2);
    EXPECT_EQ (p.recordTrackIndex[0], 0);
    EXPECT_EQ (p.recordTrackIndex[1], 2);
    EXPECT_EQ (p.getUsedRecordTracks(), juce::Array<int> ({ 0, 2 }));
    EXPECT_EQ (p.recordRing.getChannels(), 4);
    const int lines = log.count ("Record tracks: ");
    p.updateRecordTracks();
    EXPECT_EQ (log.count ("Record tracks: "), lines) << "the same routing again writes nothing";

    // The record ring carries track 3 in its channels 2 and 3.
    h.run();
    EXPECT_GT (p.recordRing.getTotalFrames(), 0);

    // Nothing routed: one (silent) track, and the larger ring is kept.
    for (int s = 0; s < SourceHub::numSlots; ++s)
        ASSERT_TRUE (p.setSourceRecordTracks (s, 0));
    EXPECT_TRUE (log.contains ("Record tracks: 1 active (none routed), ring 4 ch"));
    EXPECT_FALSE (log.contains ("none routed), ring 4 ch (reallocated)"));
    EXPECT_EQ (p.usedRecordTrackCount, 1);

    // Slot indices outside 0..7 store nothing, below as above.
    EXPECT_TRUE (p.setSourceRecordTracks (-1, 15));
    EXPECT_TRUE (p.setSourceRecordTracks (8, 15));
    EXPECT_EQ (p.sourceHub.usedTrackMask(), 0u);
    EXPECT_TRUE (p.setSourceRecordTracks (3, 0x1f));
    EXPECT_EQ (p.sourceHub.getTrackMask (3), 15u) << "masks keep their 4 bits";
}

TEST (AudioSources, RoutingChangesWaitForTheEndOfATake)
{
    LogCapture log;
    ProcessorHarness h;
    auto& p = *h.processor;
    p.startClipHistory(); // the record ring exists only while something writes it
    ASSERT_EQ (p.recordRing.getChannels(), 2);
    auto recorder = std::make_unique<FakeVideoRecorder>();
    auto& video = *recorder;
    p.videoRecorder = std::move (recorder);

    EXPECT_FALSE (p.setSourceRecordTracks (SourceHub::inputSlot, 0b1000)) << "refused during a take";
    EXPECT_EQ (p.sourceHub.getTrackMask (SourceHub::inputSlot), 1u);

    // A change that reaches the processor by other means waits for the take.
    p.sourceHub.setTrackMask (SourceHub::inputSlot, 0b1000);
    p.updateRecordTracks();
    EXPECT_TRUE (p.recordTracksPending);
    EXPECT_EQ (p.usedRecordTrackCount, 1);
    EXPECT_FALSE (log.contains ("Record tracks: "));
    p.applyPendingRecordTracks();
    EXPECT_EQ (p.usedRecordTrackCount, 1) << "still recording";

    p.stopVideoTake(); // this recorder stops at once, so the change applies with the stop
    EXPECT_FALSE (video.recording);
    EXPECT_FALSE (p.recordTracksPending);
    EXPECT_EQ (p.usedRecordTrackCount, 2);
    EXPECT_TRUE (log.contains ("Record tracks: 2 active (T1, T4), ring 4 ch (reallocated)"));

    p.finishAudioTake(); // no take running: nothing pending, nothing changes
    EXPECT_EQ (log.count ("Record tracks: "), 1);
}

TEST (AudioSources, MissingTrackMaskAttributeMeansTrackOne)
{
    juce::XmlElement e ("S");
    EXPECT_EQ (readTrackMaskAttribute (e, "srcDesktopTracks"), 1);
    for (const auto& [text, mask] : std::vector<std::pair<const char*, int>> { { "0", 0 }, { "5", 5 }, { "31", 15 }, { "-1", 15 } })
    {
        e.setAttribute ("srcDesktopTracks", text);
        EXPECT_EQ (readTrackMaskAttribute (e, "srcDesktopTracks"), mask) << text;
    }

    // A state document without the attribute routes the desktop to track 1.
    ProcessorHarness h;
    h.processor->sourceHub.setTrackMask (SourceHub::desktopSlot, 6);
    juce::XmlElement state ("HarmoluxState");
    state.setAttribute ("srcAppTracks", 2);
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    h.processor->setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (h.processor->sourceHub.getTrackMask (SourceHub::desktopSlot), 1u);
    EXPECT_EQ (h.processor->sourceHub.getTrackMask (SourceHub::appSlot), 2u);
}

namespace
{
/** Frequency from the upward zero crossings (interpolated between samples) of a clean tone. */
double toneFrequency (const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) (-x[i - 1] / (x[i] - x[i - 1]));
            if (first < 0.0)
                first = at;
            last = at;
            ++periods;
        }
    return periods > 0 ? rate * periods / (last - first) : 0.0;
}
} // namespace

// The default output changes from 48 to 44.1 kHz while a 1 kHz tone plays, and the capture, played
// by the test, reopens on the new one: packets of 10 ms at the capture's clock, the processor's
// blocks at the output's, in time order. The switch may come with a gap: nothing at all for
// 250 ms before the reopen, or a first packet of the new stream and then the gap (a sound server
// that starts the new monitor late). Either way the tone is back at its pitch within 3 s and the
// slot's clock estimate near the truth (both clocks run alike here), not stuck where the gap's
// underruns would have taken it.
TEST (AudioSources, DesktopAudioReopenedAtAnotherRatePlaysAtItsPitch)
{
    enum class Gap
    {
        none,
        beforeTheReopen,
        afterTheFirstPacket
    };
    for (const auto gap : { Gap::none, Gap::beforeTheReopen, Gap::afterTheFirstPacket })
    {
        ProcessorHarness h;
        auto& p = *h.processor;
        auto& capture = installFakeCapture (p);
        p.setDesktopCaptureEnabled (true);
        ASSERT_TRUE (capture.running);

        double captureRate = 48000.0, phase = 0.0, now = 0.0, nextPacket = 0.004, silentUntil = 0.0;
        std::vector<float> left, right;
        const double blockSeconds = h.blockSize / 48000.0;
        auto runUntil = [&] (double end)
        {
            while (now < end)
            {
                for (; nextPacket <= now; nextPacket += 0.01)
                {
                    if (nextPacket < silentUntil)
                        continue;
                    left.resize ((size_t) (captureRate / 100.0));
                    for (auto& v : left)
                    {
                        v = 0.5f * (float) std::sin (phase);
                        phase += juce::MathConstants<double>::twoPi * 1000.0 / captureRate;
                    }
                    right = left;
                    const float* ch[2] = { left.data(), right.data() };
                    capture.audio (ch, 2, (int) left.size(), captureRate);
                }
                h.run();
                now += blockSeconds;
            }
        };
        runUntil (2.0);

        const double switchedAt = now;
        if (gap == Gap::beforeTheReopen)
        {
            silentUntil = now + 0.25;
            runUntil (silentUntil);
        }
        captureRate = 44100.0;
        capture.format (captureRate, 2);
        if (gap == Gap::afterTheFirstPacket)
        {
            runUntil (now + 0.05);
            silentUntil = now + 0.25;
        }
        runUntil (switchedAt + 3.0);

        std::vector<float> heardLeft (12000), heardRight (12000);
        ASSERT_TRUE (p.analysisTap.readLatest (heardLeft.data(), heardRight.data(), (int) heardLeft.size()));
        EXPECT_NEAR (toneFrequency (heardLeft, 48000.0), 1000.0, 1.0) << "within 3 s of the switch, gap " << (int) gap;
        EXPECT_NEAR (p.sourceHub.getStats (SourceHub::desktopSlot).driftPpm, 0.0, 50.0)
            << "the capture's true clock is the output's; gap " << (int) gap;
    }
}
