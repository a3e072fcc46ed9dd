// The clip history: "Grab last 60 s" with four record tracks writes a whole minute at the rates a
// device offers, the history keeps what it held when the clip length changes, and a clip that
// comes out shorter than asked says how long it is and why.

#include "capture/TakeRecorder.h"
#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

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
    EXPECT_EQ (p.recordRing.getReadableFrames(), 15 * 48000) << "as long as the clip, not a minute";
    EXPECT_EQ (p.recordRing.getFrames(), 15 * 48000 + 24000) << "and half a second the writer moves into during a grab";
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
        p.fitClipHistory (AudioPluginAudioProcessor::ClipHistoryFit::now);
        EXPECT_EQ (p.recordRing.getReadableFrames(), (int) (step.seconds * 48000));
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
    EXPECT_EQ (p.clipHistoryFrames (384000.0, 8),
               (int) (AudioPluginAudioProcessor::maxClipHistorySamples / 8) - AudioPluginAudioProcessor::clipHistorySpareFrames (384000.0));
    p.recClipSeconds = 300.0;
    EXPECT_EQ (p.clipHistoryFrames (192000.0, 2), 300 * 192000);
}

namespace
{
/** Stands in for the audio callback: writes the record ring's eight channels in 512-frame blocks,
    every channel of frame f holding the number f; first `prefillSeconds` at once, then at the
    pace of a 48 kHz device (blocks due by the clock, so a late turn catches up as a device's
    callbacks do). */
struct NumberedRecordWriter
{
    NumberedRecordWriter (AudioRing& ringToWrite, double prefillSeconds) : ring (ringToWrite)
    {
        block.setSize (8, 512);
        write ((int64_t) (prefillSeconds * 48000.0));
        thread = std::thread ([this]
        {
            const auto start = std::chrono::steady_clock::now();
            const auto first = written.load();
            while (! finish.load())
            {
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                write (first + (int64_t) (elapsed.count() * 48000.0) - written.load());
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~NumberedRecordWriter()
    {
        finish = true;
        thread.join();
    }

    void write (int64_t frames)
    {
        for (; frames > 0; frames -= block.getNumSamples())
        {
            const auto f = written.load();
            for (int c = 0; c < 8; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i, (float) (f + i));
            ring.write (block.getArrayOfReadPointers(), 8, block.getNumSamples());
            written += block.getNumSamples();
        }
    }

    AudioRing& ring;
    juce::AudioBuffer<float> block;
    std::atomic<int64_t> written { 0 };
    std::atomic<bool> finish { false };
    std::thread thread;
};

/** The first frame number of a clip file whose channels both hold one gapless run of numbered
    frames; -1 (and why) when any frame breaks the run. */
int64_t firstFrameOfRun (const juce::File& file, juce::String& why)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
    {
        why = "unreadable";
        return -1;
    }
    juce::AudioBuffer<float> clip (2, (int) reader->lengthInSamples);
    reader->read (&clip, 0, clip.getNumSamples(), 0, true, true);
    const float first = clip.getSample (0, 0);
    for (int c = 0; c < 2; ++c)
    {
        const float* s = clip.getReadPointer (c);
        for (int i = 0; i < clip.getNumSamples(); ++i)
            if (s[i] != first + (float) i)
            {
                why = "channel " + juce::String (c) + " frame " + juce::String (i) + " holds " + juce::String ((int64_t) s[i])
                      + ", not " + juce::String ((int64_t) first + i);
                return -1;
            }
    }
    return (int64_t) first;
}
} // namespace

// "Grab last 60 s" of four record tracks at 48 kHz while the audio thread goes on writing: each
// grab copies 60 s of eight channels and writes four files, time in which the writer fills a few
// thousand slots. Every file must be one gapless run, the same frames in all four, ending no
// later than the writer had come (nothing from after the clip's end at its head).
TEST (ClipHistory, GrabsBesideARealTimeWriterAreOneRunOfFramesInEveryTrack)
{
    HistoryRig rig (48000.0, 512, 60.0);
    auto& p = *rig.h.processor;
    ASSERT_EQ (p.usedRecordTrackCount, 4);
    ASSERT_EQ (p.recordRing.getChannels(), 8);
    ASSERT_EQ (p.recordRing.getReadableFrames(), 60 * 48000);
    p.recBitDepth = 32; // float samples carry the frame numbers exactly
    const auto folder = freshClipFolder ("besideTheWriter");
    p.recSaveDir.set (folder.getFullPathName());

    NumberedRecordWriter writer (p.recordRing, 61.0);
    int torn = 0;
    for (int grab = 0; grab < 40; ++grab)
    {
        // What the grab-clip control's handler does.
        const auto tracks = p.getUsedRecordTracks();
        p.fitClipHistory (AudioPluginAudioProcessor::ClipHistoryFit::now);
        const auto files = p.takeRecorder.saveClip (p.recClipSeconds, tracks, tracks.size());
        const auto writtenAfter = writer.written.load();
        ASSERT_EQ (files.size(), 4);

        juce::StringArray faults;
        int64_t start = -2;
        for (const auto& file : files)
        {
            juce::String why;
            const auto first = firstFrameOfRun (file, why);
            if (first < 0)
                faults.add (file.getFileName() + ": " + why);
            else if (start != -2 && first != start)
                faults.add (file.getFileName() + " starts at frame " + juce::String (first) + ", not " + juce::String (start));
            else if (first + 60 * 48000 > writtenAfter)
                faults.add (file.getFileName() + " ends after the last frame written");
            start = first;
            file.deleteFile();
        }
        if (! faults.isEmpty())
        {
            ++torn;
            ADD_FAILURE() << "grab " << grab << ": " << faults.joinIntoString ("; ");
        }
    }
    EXPECT_EQ (torn, 0) << "of 40 grabs";
    folder.deleteRecursively();
}

// Routing a source to fewer or other record tracks keeps the history of every track still
// recorded (moved to where that track sits now), lets go of a track no longer routed and starts a
// new one silent; before, any such change emptied the history and the next grab had nothing.
TEST (ClipHistory, RoutingToFewerOrOtherTracksKeepsTheAudioOfEveryTrackStillRecorded)
{
    struct Case
    {
        int fromMask, toMask;
    };
    for (const auto c : { Case { 0b1111, 0b1010 }, Case { 0b0010, 0b0100 }, Case { 0b0101, 0b0001 }, Case { 0b0011, 0b0110 },
                          Case { 0b1100, 0b0100 } })
    {
        SCOPED_TRACE (juce::String::toHexString (c.fromMask) + " -> " + juce::String::toHexString (c.toMask));
        HistoryRig rig (48000.0, 512, 5.0, c.fromMask);
        auto& p = *rig.h.processor;
        const auto from = p.getUsedRecordTracks();
        ASSERT_EQ (p.usedRecordTrackCount, from.size());

        // Track t's channels hold +-((t + 1) * 1000000 + frame): a track's audio is told apart
        // from every other's, and its frames from each other.
        constexpr int written = 6 * 48000;
        juce::AudioBuffer<float> block (2 * from.size(), 480);
        for (int f = 0; f < written; f += block.getNumSamples())
        {
            for (int i = 0; i < from.size(); ++i)
                for (int s = 0; s < block.getNumSamples(); ++s)
                {
                    const auto v = (float) ((from[i] + 1) * 1000000 + f + s);
                    block.setSample (2 * i, s, v);
                    block.setSample (2 * i + 1, s, -v);
                }
            p.recordRing.write (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
        }

        ASSERT_TRUE (p.setSourceRecordTracks (SourceHub::desktopSlot, c.toMask));
        const auto to = p.getUsedRecordTracks();
        ASSERT_EQ (p.usedRecordTrackCount, to.size());
        const int kept = (int) std::min<int64_t> (p.recordRing.getTotalFrames(), p.recordRing.getReadableFrames());
        EXPECT_GE (kept, 5 * 48000) << "the clip's length of history, not an empty one";

        juce::AudioBuffer<float> after (2 * to.size(), kept);
        ASSERT_EQ (p.recordRing.readLatest (after.getArrayOfWritePointers(), after.getNumChannels(), kept), kept);
        for (int i = 0; i < to.size(); ++i)
        {
            SCOPED_TRACE ("T" + juce::String (to[i] + 1));
            if (! from.contains (to[i]))
            {
                EXPECT_EQ (after.getMagnitude (2 * i, 0, kept), 0.0f) << "new to the history: silent";
                EXPECT_EQ (after.getMagnitude (2 * i + 1, 0, kept), 0.0f) << "new to the history: silent";
                continue;
            }
            for (int s = 0; s < kept; ++s)
            {
                const auto v = (float) ((to[i] + 1) * 1000000 + written - kept + s);
                ASSERT_EQ (after.getSample (2 * i, s), v) << "frame " << s;
                ASSERT_EQ (after.getSample (2 * i + 1, s), -v) << "frame " << s;
            }
        }
    }
}
