// The processor object: buses, layouts, preparation, the log lines of start-up and teardown.

#include "engine/AppPaths.h"
#include "engine/CaptureDelay.h"
#include "engine/Log.h"
#include "engine/ProcessorFixture.h"

using harmolux::test::ProcessorHarness;

namespace
{
// Reads the file afresh on each call, so call it only after the processors whose lines are wanted
// have been built or torn down. An unreadable file gives an empty string, which makes the searches
// for expected lines fail.
juce::String readLog()
{
    return harmolux::appDataFolder().getChildFile ("Harmolux.log").loadFileAsString();
}

using Set = juce::AudioChannelSet;
// Puts exactly one bus on each side. Set::disabled() still adds a bus entry, one with no channels,
// which is not the same layout as an empty bus list.
juce::AudioProcessor::BusesLayout layout (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (Processor, EveryWrapperHasOnlyAStereoOutput)
{
    // No input bus in the plug-in either: JUCE 7's VST3 wrapper allocates on every block for each
    // declared input bus.
    for (const auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        // The wrapper type goes in through the constructor, so each type needs a harness of its
        // own.
        ProcessorHarness h (type);
        EXPECT_EQ (h.processor->getBusCount (true), 0);
        EXPECT_EQ (h.processor->getBusCount (false), 1);
        EXPECT_EQ (h.processor->getMainBusNumOutputChannels(), 2);
        EXPECT_EQ (h.processor->getBus (false, 0)->getName(), "Output");
    }
}

TEST (Processor, SupportsMonoOrStereoOutputWithDisabledMonoOrStereoInput)
{
    ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // A disabled input passes but a disabled output does not, and one 5.1 side is enough to refuse
    // the layout even when the other side is stereo.
    for (const auto& c : { Case { Set::disabled(), Set::stereo(), true }, Case { Set::mono(), Set::mono(), true },
                            Case { Set::stereo(), Set::stereo(), true }, Case { Set::stereo(), Set::create5point1(), false },
                            Case { Set::create5point1(), Set::stereo(), false }, Case { Set::stereo(), Set::disabled(), false } })
        EXPECT_EQ (h.processor->isBusesLayoutSupported (layout (c.in, c.out)), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    // Here the output list has no entry at all, so the check must also refuse a layout without an
    // output bus to look at.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (h.processor->isBusesLayoutSupported (noOutput));
}

TEST (Processor, FixedAnswersToTheHost)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getName(), "Harmolux");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // A lower bound only: a longer tail passes, while a shorter one would let a host cut off a
    // note's release.
    EXPECT_GE (p.getTailLengthSeconds(), (double) VorlaSynth::releaseSeconds); // the instrument's release
}

TEST (Processor, PrepareSizesRingsAndBuffers)
{
    struct Case
    {
        double rate;
        // A power of two in every case, growing with the rate: 32768 frames at 48 kHz and 65536 at
        // 96 kHz both last about 0.68 s.
        int block, delayFrames;
    };
    for (auto c : { Case { 44100, 512, 32768 }, Case { 48000, 480, 32768 }, Case { 96000, 1024, 65536 } })
    {
        ProcessorHarness h (juce::AudioProcessor::wrapperType_Standalone, c.rate, c.block);
        auto& p = *h.processor;
        EXPECT_EQ (p.captureDelay.getNumSamples(), c.delayFrames) << c.rate;
        // Size minus one works as a wrap-around mask only because the size is a power of two:
        // 32768 & 32767 is 0.
        EXPECT_EQ (p.captureDelayMask, c.delayFrames - 1);
        EXPECT_EQ (p.sourceMix.getNumSamples(), c.block);
        EXPECT_EQ (p.recordTracks.getNumChannels(), 8);
        EXPECT_EQ (p.analysisTap.getSampleRate(), c.rate);
        EXPECT_TRUE (p.prepared.load());
        EXPECT_EQ (p.recordRing.getFrames(), 0) << "no clip history before anything can grab a clip";
        EXPECT_EQ (p.videoRing.getFrames(), 0) << "no video ring before a take";

        // The ring checks below depend on this call, since preparation alone leaves the record
        // ring at zero frames.
        p.startClipHistory();
        EXPECT_EQ (p.recordRing.getChannels(), 2);
        EXPECT_EQ (p.recordRing.getReadableFrames(), (int) std::ceil (p.recClipSeconds * c.rate)) << "the clip length's frames";
        // The ring is larger than its readable part: at 44.1 kHz the margin is 22050 frames, at 96
        // kHz 48000.
        EXPECT_EQ (p.recordRing.getFrames() - p.recordRing.getReadableFrames(), (int) std::ceil (c.rate / 2.0))
            << "and half a second the audio thread writes into while a grab reads";
        EXPECT_EQ (p.recordRing.getSampleRate(), c.rate);
    }
}

TEST (Processor, RecordingRingsAreMadeOnlyWhereSomethingWritesThem)
{
    // The clip history, once kept, follows a restart at another rate.
    {
        ProcessorHarness h (juce::AudioProcessor::wrapperType_Standalone, 48000.0, 512);
        auto& p = *h.processor;
        p.startClipHistory();
        p.releaseResources();
        // No second startClipHistory() follows, so preparation itself must rebuild the history for
        // 96 kHz.
        p.prepareToPlay (96000.0, 256);
        EXPECT_EQ (p.recordRing.getSampleRate(), 96000.0);
        EXPECT_EQ (p.recordRing.getReadableFrames(), (int) std::ceil (p.recClipSeconds * 96000));
    }

    // Capture sources run in the standalone program only: the plug-in keeps no rings for them.
    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        bool rings;
    };
    for (auto c : { Case { juce::AudioProcessor::wrapperType_Standalone, true }, Case { juce::AudioProcessor::wrapperType_VST3, false } })
    {
        ProcessorHarness h (c.type, 48000.0, 512);
        auto& hub = h.processor->sourceHub;
        EXPECT_EQ (hub.slots[SourceHub::desktopSlot].left.size(), c.rings ? (size_t) 65536 : 0u);
        EXPECT_EQ (hub.slots[SourceHub::appSlot].left.size(), 0u) << "the app slot is mixed directly";

        // A source that pushes regardless is dropped, and the mix stays whole.
        const float block[64] {};
        // Both channels point at the same silent block, so a peak that is not finite cannot come
        // from the input.
        const float* channels[2] = { block, block };
        // Marked active first, so that the push and the mix meet a live slot even in the plug-in,
        // where its ring has no samples.
        hub.setSourceActive (SourceHub::desktopSlot, true);
        hub.push (SourceHub::desktopSlot, channels, 2, 64, 48000.0);
        h.run();
        EXPECT_TRUE (std::isfinite (h.peak()));
    }
}

TEST (CaptureDelay, LinesTheAppSourceUpWithCapturedSources)
{
    CaptureDelayInputs in;
    in.sampleRate = 48000;
    in.blockSize = 480;
    in.desktopCaptureOn = true;
    in.delayRingMask = 32767;
    // With no sync offset set, the delay is 1440 frames, 30 ms at 48 kHz.
    EXPECT_EQ (captureDelayFrames (in), 1440);
    in.captureSyncMs = 25;
    // The offset adds to that base: 25 ms is 1200 frames, and 1440 + 1200 = 2640.
    EXPECT_EQ (captureDelayFrames (in), 2640);
    in.captureSyncMs = 5000;
    // 5000 ms would be 240000 frames, far beyond the ring. The delay stops at 32283, which leaves
    // room for one block and four more frames below the mask.
    EXPECT_EQ (captureDelayFrames (in), 32768 - 1 - 480 - 4);
    in.captureSyncMs = -1000;
    // -1000 ms takes off 48000 frames, more than the base of 1440, and the result stops at zero
    // instead of going negative.
    EXPECT_EQ (captureDelayFrames (in), 0);

    CaptureDelayInputs tap;
    tap.sampleRate = 0; // unknown: 48 kHz is assumed
    tap.blockSize = 480;
    tap.inputTapRunning = true;
    tap.inputTapSampleRate = 48000;
    tap.inputTapLatencySamples = 96;
    tap.delayRingMask = 32767;
    // With only the input tap running, the delay is one block plus the tap's latency, 576 frames.
    EXPECT_EQ (captureDelayFrames (tap), 480 + 96);
}

TEST (ProcessorLog, StartLineNamesTheFormat)
{
    {
        // Each harness is destroyed at the end of its own block, so the two processors never exist
        // at the same time.
        ProcessorHarness h (juce::AudioProcessor::wrapperType_Standalone);
    }
    {
        ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    }
    const auto log = readLog();
    EXPECT_TRUE (log.contains ("| --- Harmolux starting (format: Standalone) ---"));
    EXPECT_TRUE (log.contains ("| --- Harmolux starting (format: VST3) ---"));
    // Equal first and last positions mean the version line does not occur twice.
    EXPECT_EQ (log.indexOf ("Harmolux " HARMOLUX_VERSION_STRING " | "), log.lastIndexOf ("Harmolux " HARMOLUX_VERSION_STRING " | "))
        << "two processors in one process open the log once";
}

TEST (ProcessorLog, TeardownLinesComeInOrderAndTheCrashMarkerGoes)
{
    auto marker = harmolux::ensureAppDataFolder().getChildFile ("crash.marker");
    {
        ProcessorHarness h;
        // Written once the processor is up, so it is the teardown at the end of this block that
        // has to remove it.
        marker.replaceWithText ("x");
    }
    EXPECT_FALSE (marker.exists());
    const auto log = readLog();
    const char* order[] = { "shutdown: processor teardown begin", "shutdown: auto-updater begin", "shutdown: auto-updater done",
                            "shutdown: processor teardown body done (members destruct after this line)" };
    // indexOf gives -1 for a missing line, and since the comparison is strict, starting at -1
    // makes an absent first line fail as well as one out of order.
    int last = -1;
    for (auto* line : order)
    {
        const int at = log.indexOf (line);
        ASSERT_GT (at, last) << line;
        last = at;
    }
}
