// The clip history: "Grab last 60 s" with four record tracks writes a whole minute at the rates a
// device offers, the history keeps what it held when the clip length changes, and a clip that
// comes out shorter than asked says how long it is and why.

#include "capture/TakeRecorder.h"
#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using harmolux::test::ProcessorHarness;

namespace
{
/** A processor keeping its clip history, the record tracks (all four unless told) fed by the
    desktop source with a tone per channel, run a block at a time. */
struct HistoryRig
{
    HistoryRig (double rate, int block, double clipSeconds, int desktopTracks = 0b1111)
        : h (juce::AudioProcessor::wrapperType_Standalone, rate, block)
    {
        auto& p = *h.processor;
        p.recClipSeconds = clipSeconds;
        p.recBitDepth = 16;
        EXPECT_TRUE (p.setSourceRecordTracks (SourceHub::desktopSlot, desktopTracks));
        EXPECT_TRUE (p.setSourceRecordTracks (SourceHub::appSlot, 0));
        EXPECT_TRUE (p.setSourceRecordTracks (SourceHub::inputSlot, 0));
        p.sourceHub.setSourceActive (SourceHub::desktopSlot, true);
        p.startClipHistory();
        tone.setSize (2, block);
    }

    void runSeconds (double seconds)
    {
        auto& p = *h.processor;
        const double rate = p.getSampleRate();
        const int block = h.blockSize;
        for (int64_t end = played + (int64_t) (seconds * rate); played < end; played += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto t = (double) (played + i) / rate;
                tone.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
                tone.setSample (1, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
            }
            p.sourceHub.push (SourceHub::desktopSlot, tone.getArrayOfReadPointers(), 2, block, rate);
            h.run();
        }
    }

    juce::Array<juce::File> grab()
    {
        auto& p = *h.processor;
        const auto tracks = p.getUsedRecordTracks();
        return p.takeRecorder.saveClip (p.recClipSeconds, tracks, tracks.size());
    }

    ProcessorHarness h;
    juce::AudioBuffer<float> tone;
    int64_t played = 0;
};

juce::File freshClipFolder (const juce::String& name)
{
    auto dir = harmolux::test::testHome().getChildFile ("clipHistory").getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (ClipHistory, GrabLastSixtySecondsOfFourTracksWritesAWholeMinuteAt48And96kHz)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        HistoryRig rig (rate, 4096, 60.0);
        auto& p = *rig.h.processor;
        ASSERT_EQ (p.usedRecordTrackCount, 4);
        const auto folder = freshClipFolder (juce::String (juce::roundToInt (rate)));
        p.recSaveDir.set (folder.getFullPathName());
        rig.runSeconds (61.0);

        const auto files = rig.grab();
        ASSERT_EQ (files.size(), 4);
        const int expected = (int) std::llround (60.0 * rate);
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->lengthInSamples, expected);
            // The tone from the clip's first frame to its last: no zero padding where the
            // history ran out.
            juce::AudioBuffer<float> edge (2, (int) rate / 10);
            for (const juce::int64 start : { (juce::int64) 0, reader->lengthInSamples - (juce::int64) edge.getNumSamples() })
            {
                reader->read (&edge, 0, edge.getNumSamples(), start, true, true);
                EXPECT_GT (edge.getRMSLevel (0, 0, edge.getNumSamples() / 10), 0.2f) << "from frame " << start;
                EXPECT_GT (edge.getRMSLevel (1, 0, edge.getNumSamples() / 10), 0.1f) << "from frame " << start;
            }
        }
        const auto clip = p.takeRecorder.lastClipLength();
        EXPECT_EQ (clip.shortfallNotice(), "");
        folder.deleteRecursively();
    }
}

TEST (ClipHistory, HoldsTheClipLengthAndKeepsItsAudioWhenTheLengthChanges)
{
    harmolux::test::LogCapture log;
    HistoryRig rig (48000.0, 512, 15.0);
    auto& p = *rig.h.processor;
    EXPECT_EQ (p.recordRing.getFrames(), 15 * 48000) << "as long as the clip, not a minute";
    EXPECT_EQ (p.recordRing.getChannels(), 8);
    EXPECT_TRUE (log.contains ("Clip history: 15.0 s of 8 ch at 48000 Hz (23 MB)")) << log.text();
    rig.runSeconds (16.0);

    struct Step
    {
        double seconds;
        int64_t keptAtLeast; // frames of the history before the change found after it
    };
    // Longer: all it held but the quarter second nearest the writer's next round; shorter: the
    // newest of what it held.
    for (const auto step : { Step { 60.0, 15 * 48000 - 12000 }, Step { 10.0, 10 * 48000 }, Step { 30.0, 10 * 48000 - 12000 } })
    {
        SCOPED_TRACE (step.seconds);
        const int before = juce::jmin (p.recordRing.getFrames(), (int) p.recordRing.getTotalFrames());
        juce::AudioBuffer<float> held (8, before);
        ASSERT_EQ (p.recordRing.readLatest (held.getArrayOfWritePointers(), 8, before), before);

        p.recClipSeconds = step.seconds;
        p.fitClipHistory();
        EXPECT_EQ (p.recordRing.getFrames(), (int) (step.seconds * 48000));
        const auto kept = p.recordRing.getTotalFrames();
        EXPECT_GE (kept, step.keptAtLeast);
        ASSERT_LE (kept, before);

        juce::AudioBuffer<float> after (8, (int) kept);
        ASSERT_EQ (p.recordRing.readLatest (after.getArrayOfWritePointers(), 8, (int) kept), (int) kept);
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ (std::memcmp (after.getReadPointer (c), held.getReadPointer (c, before - (int) kept), sizeof (float) * (size_t) kept), 0)
                << "channel " << c << ": the newest audio, frame for frame";

        p.fitClipHistory();
        EXPECT_EQ (p.recordRing.getTotalFrames(), kept) << "an unchanged length leaves the history alone";
        rig.runSeconds (0.5);
    }
}

// Routing a source to one more record track grows the ring: the history stays, each track's
// audio where that track now sits (here T2 moves up behind the new T1), the new track silent.
TEST (ClipHistory, AddingARecordTrackKeepsTheNewestAudioOfEachTrack)
{
    HistoryRig rig (48000.0, 512, 15.0, 0b0010);
    auto& p = *rig.h.processor;
    ASSERT_EQ (p.recordRing.getChannels(), 2);
    rig.runSeconds (4.0);
    const int before = (int) p.recordRing.getTotalFrames();
    juce::AudioBuffer<float> held (2, before);
    ASSERT_EQ (p.recordRing.readLatest (held.getArrayOfWritePointers(), 2, before), before);
    ASSERT_GT (held.getRMSLevel (0, 0, before), 0.2f);

    ASSERT_TRUE (p.setSourceRecordTracks (SourceHub::inputSlot, 0b0001)); // the input, not playing
    ASSERT_EQ (p.getUsedRecordTracks(), (juce::Array<int> { 0, 1 }));
    ASSERT_EQ (p.recordRing.getChannels(), 4);
    const auto kept = p.recordRing.getTotalFrames();
    EXPECT_GE (kept, before - 12000) << "all but the quarter second nearest the writer";
    ASSERT_LE (kept, before);

    juce::AudioBuffer<float> after (4, (int) kept);
    ASSERT_EQ (p.recordRing.readLatest (after.getArrayOfWritePointers(), 4, (int) kept), (int) kept);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (after.getMagnitude (c, 0, (int) kept), 0.0f) << "T1 is new: channel " << c;
        EXPECT_EQ (std::memcmp (after.getReadPointer (2 + c), held.getReadPointer (c, before - (int) kept), sizeof (float) * (size_t) kept), 0)
            << "T2's channel " << c << ": its newest audio, frame for frame";
    }
}

TEST (ClipHistory, AClipShorterThanAskedSaysHowLongItIsAndWhy)
{
    struct Case
    {
        TakeRecorder::ClipLength clip;
        bool cut;
        const char* notice;
    };
    const Case cases[] = {
        { { 60.0, 60.0, 60.0, 48000.0, 4 }, false, "" },
        { { 15.0, 14.97, 15.0, 48000.0, 1 }, false, "" },
        { { 60.0, 12.34, 60.0, 96000.0, 4 }, false, "Saved the last 12.3 s, not 60 s: no more audio had been kept yet." },
        { { 60.0, 43.69, 43.69, 384000.0, 4 }, true,
          "Saved the last 43.7 s, not 60 s: at 384 kHz with 4 record tracks the clip history holds no more." },
        { { 300.0, 87.4, 87.4, 192000.0, 1 }, true,
          "Saved the last 87.4 s, not 300 s: at 192 kHz with 1 record track the clip history holds no more." },
        { { 300.0, 20.0, 87.4, 44100.0, 1 }, false, "Saved the last 20 s, not 300 s: no more audio had been kept yet." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notice);
        EXPECT_EQ (c.clip.cutByHistory(), c.cut);
        EXPECT_EQ (c.clip.shortfallNotice(), juce::String (c.notice));
    }

    // What the history can hold at all: a minute of four tracks up to 192 kHz; beyond, the
    // memory it may take.
    ProcessorHarness h;
    auto& p = *h.processor;
    p.recClipSeconds = 60.0;
    EXPECT_EQ (p.clipHistoryFrames (192000.0, 8), 60 * 192000);
    EXPECT_EQ (p.clipHistoryFrames (384000.0, 8), (int) (AudioPluginAudioProcessor::maxClipHistorySamples / 8));
    p.recClipSeconds = 300.0;
    EXPECT_EQ (p.clipHistoryFrames (192000.0, 2), 300 * 192000);
}
